// Worker processes: each answer comes back whole, one as long as the
// longest message included, and a longer one is refused before it sizes a
// buffer: the worker is taken as ended.
#include "platform/host_workers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WorkerPool, AnswersEachTaskWholeAndRefusesAnAnswerTooLong) {
  constexpr size_t LONGEST = size_t{1} << 24;
  WORKER_POOL pool;
  ASSERT_EQ(pool.start(2, [](const std::string& task) { return std::string(std::stoul(task), 'x'); }), 2);
  for (size_t length : {size_t{0}, size_t{5}, LONGEST}) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(pool.send(1, std::to_string(length)));
    int worker = -1, end_status = -1;
    std::string answer;
    ASSERT_EQ(pool.wait(60000, &worker, &answer, &end_status), WORKER_POOL::EVENT::ANSWER);
    EXPECT_EQ(worker, 1);
    EXPECT_EQ(answer, std::string(length, 'x'));
  }
  ASSERT_TRUE(pool.send(0, std::to_string(LONGEST + 1)));
  int worker = -1, end_status = -1;
  std::string answer;
  EXPECT_EQ(pool.wait(60000, &worker, &answer, &end_status), WORKER_POOL::EVENT::ENDED);
  EXPECT_EQ(worker, 0);
  EXPECT_FALSE(pool.send(0, "1"));
}

}  // namespace
