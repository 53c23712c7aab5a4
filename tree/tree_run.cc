/*
 * Runs the whole program: it reads the command line, walks SOURCE, and hands the planned tables to
 * worker processes one at a time, then reports. The same executable also serves as a worker, which
 * run_tree recognises before it reads any option. The parent keeps one vector of results, and
 * workers are matched to it by index, so answers may arrive in any order while the report stays in
 * path order. The order in convert_tree matters: places are checked before anything is made,
 * workers start before the plan is built, and emptied folders go only after the last conversion.
 */
#include "tree/tree_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "conv/host_table.h"
#include "conv/run.h"
#include "lib/error_codes.h"
#include "platform/host_folders.h"
#include "platform/host_workers.h"
#include "platform/output_file.h"
#include "tree/table_task.h"
#include "tree/tree_command_line.h"
#include "tree/tree_places.h"
#include "tree/tree_plan.h"
#include "tree/tree_report.h"
#include "tree/tree_walk.h"

namespace {

const char* const PROGRAM = "kestravo-tree: ";

void error_line(const std::string& text) {
  std::string line = PROGRAM + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The progress line, on a terminal only: tables done of all, bytes done
// of all, failures so far; at most four times a second.
class PROGRESS {
 public:
  PROGRESS(bool is_shown, size_t tables, uint64_t bytes) : is_shown_(is_shown), tables_(tables), bytes_(bytes) {}
  void table_done(const TREE_RESULT& result) {
    ++done_;
    bytes_done_ += result.size;
    if (result.outcome.result == TABLE_RESULT::REFUSED) ++failures_;
    show(false);
  }
  void show(bool is_due) {
    if (!is_shown_) return;
    auto now = std::chrono::steady_clock::now();
    // shown_at_ starts at the clock's epoch, so the first finished table normally draws the line
    // at once; later ones wait out the 250 ms.
    if (!is_due && now - shown_at_ < std::chrono::milliseconds(250)) return;
    shown_at_ = now;
    char line[200];
    std::snprintf(line, sizeof line, "\r%s%zu of %zu tables, %.1f of %.1f MB, %zu failed", PROGRAM, done_, tables_,
                  bytes_done_ / 1e6, bytes_ / 1e6, failures_);
    std::string text = line;
    // A line shorter than the last is filled with spaces, or the tail of the longer one would stay
    // on the terminal.
    if (text.size() < width_) text.append(width_ - text.size(), ' ');
    width_ = text.size();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
  void clear() {
    if (!is_shown_ || width_ == 0) return;
    // width_ counts the leading carriage return too, which takes no column, hence one space fewer.
    std::string blank = "\r" + std::string(width_ - 1, ' ') + "\r";
    std::fputs(blank.c_str(), stderr);
    std::fflush(stderr);
  }

 private:
  bool is_shown_;
  size_t tables_;
  uint64_t bytes_;
  size_t done_ = 0;
  uint64_t bytes_done_ = 0;
  size_t failures_ = 0;
  size_t width_ = 0;
  std::chrono::steady_clock::time_point shown_at_{};
};

// A worker's conversion of one task.
std::string convert_task(const std::string& message, int mode) {
  TABLE_TASK task;
  TABLE_OUTCOME outcome;
  // A task that cannot be decoded is still answered, with an outcome that carries the reason, so
  // the parent gets a reply it can read and the worker goes on.
  if (!decode_task(message, &task)) {
    outcome.failure = "the task is malformed";
    return encode_outcome(outcome);
  }
  HOST_TABLE_ACCESS access(task.source);
  return encode_outcome(convert_host_table(task.table, task.data, task.definition, mode, access));
}

// Starts the workers the options ask for, no more than there are tables;
// how many started.
int start_workers(WORKER_POOL* pool, size_t tables, const TREE_OPTIONS& options) {
  // Zero jobs means one worker per processor. With 8 processors and 3 tables 3 start, and with no
  // tables none does.
  size_t jobs = static_cast<size_t>(options.jobs > 0 ? options.jobs : host_processor_count());
  if (jobs > tables) jobs = tables;
  if (jobs == 0) return 0;
  // The mode is copied so that the worker's function holds no reference to the options. It is
  // passed as a switch too, for a worker started as the program again, which run_tree reads from
  // argv[2].
  const int mode = options.mode;
  return pool->start(static_cast<int>(jobs), [mode](const std::string& task) { return convert_task(task, mode); },
                     {mode == TWO_FILE_MODE ? "-2" : "-1"});
}

// Converts the tables that kestravo-tree has not refused itself by the
// `started` workers of the pool, each task made from its result when it is
// sent. False when a worker ran out of memory.
bool convert_tables(std::vector<TREE_RESULT>* planned, const TREE_PLACES& places, WORKER_POOL* pool, int started,
                    PROGRESS* progress) {
  // The queue holds indexes into planned, whose size must not change while workers are busy.
  // Tables already refused never enter it, but count as done for the progress.
  std::vector<size_t> queue;
  for (size_t index = 0; index < planned->size(); ++index) {
    if ((*planned)[index].is_kestravo_run)
      queue.push_back(index);
    else
      progress->table_done((*planned)[index]);
  }
  std::vector<long> busy_with(static_cast<size_t>(started), -1);
  size_t next = 0, done = 0;
  int live = started;
  bool has_memory = true;
  // next moves on only when the send succeeds, so a table whose send failed stays at the head of
  // the queue for another worker.
  auto give_work = [&](int worker) {
    if (next < queue.size() && pool->send(worker, encode_task(task_of((*planned)[queue[next]], places))))
      busy_with[static_cast<size_t>(worker)] = static_cast<long>(queue[next++]);
  };
  for (int worker = 0; worker < started; ++worker) give_work(worker);
  while (done < queue.size() && live > 0) {
    int worker = -1, end_status = 0;
    std::string answer;
    WORKER_POOL::EVENT event = pool->wait(250, &worker, &answer, &end_status);
    if (event == WORKER_POOL::EVENT::TIMEOUT) {
      // Shown even though no table was finished, so the time limit on redrawing is passed over.
      progress->show(true);
      continue;
    }
    long& busy = busy_with[static_cast<size_t>(worker)];
    if (event == WORKER_POOL::EVENT::ENDED) {
      --live;
      if (end_status == EXIT_LIBRARY_FATAL) has_memory = false;
    }
    // A worker that ends while idle costs no table. One that ends with a table in hand has it
    // refused, and the table is not tried again.
    if (busy >= 0) {
      TREE_RESULT& table = (*planned)[static_cast<size_t>(busy)];
      const std::string shown = "Can't convert " + task_of(table, places).table;
      if (event == WORKER_POOL::EVENT::ENDED && end_status == EXIT_LIBRARY_FATAL)
        refuse(&table, shown + ": memory ran out");
      else if (event == WORKER_POOL::EVENT::ENDED || !decode_outcome(answer, &table.outcome))
        refuse(&table, shown + ": its worker ended with status " + std::to_string(end_status));
      ++done;
      progress->table_done(table);
      busy = -1;
    }
    // busy must be cleared before this, since give_work marks the worker with its new table. A
    // worker that ended gets nothing more.
    if (event == WORKER_POOL::EVENT::ANSWER) give_work(worker);
  }
  // Tables no worker was left for.
  for (; next < queue.size(); ++next) {
    // done reaches the queue's size only after every entry was sent, so this is entered only when
    // the last worker has ended.
    TREE_RESULT& table = (*planned)[queue[next]];
    refuse(&table, "Can't convert " + task_of(table, places).table + ": no worker is left");
    progress->table_done(table);
  }
  return has_memory;
}

// Writes the report whole or not at all. False, with the reason on
// standard error, when it cannot be.
bool write_report(const std::string& path, const std::vector<TREE_RESULT>& results) {
  std::string refusal;
  std::unique_ptr<OUTPUT_FILE> report = OUTPUT_FILE::open(path, &refusal);
  if (report) {
    for (const TREE_RESULT& result : results) {
      const std::string line = report_line(result);
      report->stream().write(line.data(), line.size());
    }
    // The outputs are committed only after a close without error, so a report that could not be
    // written in full never takes its final name.
    if (report->close() && !commit_outputs({report.get()})) return true;
  }
  error_line("Can't write file " + path + refusal);
  return false;
}

int convert_tree(const TREE_OPTIONS& options) {
  const auto start = std::chrono::steady_clock::now();
  TREE_PLACES places;
  std::string reason;
  // check comes before make_target, so a refused SOURCE, TARGET or report path leaves nothing
  // made.
  if (!places.check(options.source, options.target, options.report, &reason) || !places.make_target(&reason)) {
    error_line(reason);
    return TREE_EXIT_FAILED;
  }
  TREE_LISTING listing = walk_tree(places.source());
  // The workers start while the run holds little more than the list of
  // tables, so that none holds a copy of what the run gathers after.
  WORKER_POOL pool;
  const int started = start_workers(&pool, listing.tables.size(), options);
  std::vector<TREE_RESULT> planned = plan_tables(listing, options.mode, places.tells_case_apart(), &places);
  // Assigning a new vector gives the list's memory back; unread_folders is still needed below.
  listing.tables = std::vector<TREE_TABLE>();
  uint64_t bytes = 0;
  for (const TREE_RESULT& table : planned) bytes += table.size;
  PROGRESS progress(!options.is_quiet && host_error_is_terminal(), planned.size(), bytes);
  const bool has_memory = convert_tables(&planned, places, &pool, started, &progress);
  progress.clear();
  places.remove_empty_folders();

  std::vector<TREE_RESULT> results = std::move(planned);
  // Unread folders join as results of their own: "closed" becomes "closed/", and SOURCE itself,
  // whose path is empty, becomes "./".
  for (const UNREAD_FOLDER& folder : listing.unread_folders) {
    TREE_RESULT result;
    result.path = folder.path.empty() ? "./" : folder.path + "/";
    result.outcome.failure = "Can't read folder " + places.source() + (folder.path.empty() ? "" : "/") +
                             folder.path + ": " + folder.reason;
    results.push_back(std::move(result));
  }
  // Sorting by path puts the folders among the tables, and makes the messages and the report
  // independent of which worker finished first.
  std::stable_sort(results.begin(), results.end(),
                   [](const TREE_RESULT& one, const TREE_RESULT& other) { return one.path < other.path; });

  int exit_code = TREE_EXIT_CONVERTED;
  for (const TREE_RESULT& result : results) {
    if (result.outcome.result == TABLE_RESULT::REFUSED) {
      error_line(escape_field(result.outcome.failure));
      exit_code = TREE_EXIT_FAILED;
    } else if (result.outcome.result == TABLE_RESULT::SHORT) {
      error_line(escape_field(result.path) + ": converted " + std::to_string(result.outcome.records_converted) +
                 " of " + std::to_string(result.outcome.records_declared) + " records");
      // A short table raises the code only from converted, so it cannot hide an earlier refusal; a
      // refusal overrides either.
      if (exit_code == TREE_EXIT_CONVERTED) exit_code = TREE_EXIT_SHORT;
    }
  }
  if (!options.report.empty() && !write_report(options.report, results)) exit_code = TREE_EXIT_FAILED;
  if (!options.is_quiet) {
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::string summary = tree_summary(results, seconds.count());
    std::fputs(summary.c_str(), stderr);
  }
  // Memory running out in a worker outranks every other exit code, though report and summary are
  // still written.
  return has_memory ? exit_code : EXIT_LIBRARY_FATAL;
}

}  // namespace

int run_tree(int argc, char** argv) {
  // Tested first because a worker's arguments are not the user's options and would be refused as a
  // bad command line.
  if (is_started_as_worker(argc, argv)) {
    // A worker started as the program again, its mode after the switch.
    const int mode = argc > 2 && std::string(argv[2]) == "-2" ? TWO_FILE_MODE : ONE_FILE_MODE;
    serve_worker([mode](const std::string& task) { return convert_task(task, mode); });
  }
  TREE_OPTIONS options;
  std::string reason;
  switch (read_tree_command_line(argc, argv, &options, &reason)) {
    case TREE_COMMAND::HELP:
      std::fputs(TREE_HELP, stdout);
      return TREE_EXIT_CONVERTED;
    case TREE_COMMAND::VERSION:
      std::fputs(tree_version().c_str(), stdout);
      return TREE_EXIT_CONVERTED;
    case TREE_COMMAND::BAD:
      error_line(reason);
      std::fputs("Try 'kestravo-tree --help'.\n", stderr);
      return TREE_EXIT_USAGE;
    case TREE_COMMAND::RUN:
      break;
  }
  return convert_tree(options);
}
