// Worker processes: each answer comes back whole, one as long as the
// longest message included, and a longer one is refused before it sizes a
// buffer: the worker is taken as ended.
#include "platform/host_workers.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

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

// Starts two workers, has the first end, the second take a task of half a
// minute, then raises SIGTERM. An exit code says where it went wrong.
void end_a_pool_with_a_busy_worker(const int held[2]) {
  const int held_write = held[1];
  WORKER_POOL pool;
  const int started = pool.start(2, [held_write](const std::string& task) {
    if (task == "end") _exit(3);
    if (::write(held_write, "x", 1) != 1) _exit(4);
    ::sleep(30);
    return task;
  });
  if (started != 2 || !pool.send(0, "end")) _exit(1);
  int worker = -1;
  int end_status = -1;
  std::string answer;
  if (pool.wait(60000, &worker, &answer, &end_status) != WORKER_POOL::EVENT::ENDED || worker != 0) _exit(2);
  char byte = 0;
  if (!pool.send(1, "hold") || ::read(held[0], &byte, 1) != 1) _exit(5);
  ::raise(SIGTERM);
  _exit(6);
}

// A worker that ended is taken out of the record the parent's signal
// handler ends the workers by, and the others stay in it: an ending signal
// that comes after still ends the worker that is busy.
TEST(WorkerPool, AnEndingSignalEndsTheBusyWorkerAfterAnotherEnded) {
  // `held` is written by the busy worker as it starts its task; `alive`
  // has its write end in every process of the pool, so that it ends when
  // the last of them does.
  int held[2], alive[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(alive), 0);
  EXPECT_EXIT(end_a_pool_with_a_busy_worker(held), ::testing::KilledBySignal(SIGTERM), "");
  ::close(alive[1]);
  // Every process of the pool is gone once the pipe ends; the busy worker
  // would hold it for half a minute.
  struct pollfd end_of_pool = {alive[0], POLLIN, 0};
  ASSERT_EQ(::poll(&end_of_pool, 1, 10000), 1) << "the busy worker outlived the pool";
  char byte = 0;
  EXPECT_EQ(::read(alive[0], &byte, 1), 0);
  for (int descriptor : {held[0], held[1], alive[0]}) ::close(descriptor);
}

}  // namespace
