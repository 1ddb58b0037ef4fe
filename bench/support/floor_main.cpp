// The floors the runner is measured against: the least a program can do to
// run the same test functions.
//
//   floor plain            every test called in turn on the main thread
//   floor threads N        one new thread per test (2 MiB stack, default
//                          pthread stack allocation), at most N in flight,
//                          each sending its result through a mutex/condvar
//                          queue; the main thread joins the thread whose
//                          result it took and starts the next test
//   floor prealloc N       the same, but the N stacks (2 MiB + a guard page)
//                          are mapped once and reused with
//                          pthread_attr_setstack: creating a thread maps and
//                          unmaps nothing
//
// Exit status 0 when every test returned true.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "floor.hpp"

namespace {

constexpr std::size_t kStack = 2u << 20;

struct Result {
  std::size_t slot;
  bool ok;
};

struct Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Result> items;

  void push(Result r) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      items.push_back(r);
    }
    ready.notify_one();
  }
  Result pop() {
    std::unique_lock<std::mutex> lock(mutex);
    ready.wait(lock, [&] { return !items.empty(); });
    Result r = items.front();
    items.pop_front();
    return r;
  }
};

struct Job {
  const FloorTest* test;
  std::size_t slot;
  Queue* queue;
};

void* worker(void* arg) {
  Job* job = static_cast<Job*>(arg);
  bool ok = job->test->fn();
  job->queue->push({job->slot, ok});
  return nullptr;
}

std::vector<const FloorTest*> all_tests() {
  std::vector<const FloorTest*> tests;
  for (std::size_t c = 0; c < floor_chunk_count; ++c)
    for (std::size_t i = 0; i < floor_chunks[c].count; ++i) tests.push_back(&floor_chunks[c].tests[i]);
  return tests;
}

int run_threads(const std::vector<const FloorTest*>& tests, std::size_t in_flight, bool prealloc) {
  Queue queue;
  std::vector<pthread_t> threads(in_flight);
  std::vector<Job> jobs(in_flight);
  std::vector<void*> stacks(in_flight, nullptr);
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  if (prealloc) {
    for (auto& s : stacks) {
      void* base = mmap(nullptr, kStack + page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
      if (base == MAP_FAILED) { std::perror("mmap"); return 2; }
      mprotect(base, page, PROT_NONE);  // guard page below the stack
      s = static_cast<char*>(base) + page;
    }
  }
  std::size_t next = 0, running = 0, failed = 0;
  auto start = [&](std::size_t slot) {
    jobs[slot] = {tests[next++], slot, &queue};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (prealloc) pthread_attr_setstack(&attr, stacks[slot], kStack);
    else pthread_attr_setstacksize(&attr, kStack);
    int rc = pthread_create(&threads[slot], &attr, worker, &jobs[slot]);
    pthread_attr_destroy(&attr);
    if (rc != 0) { std::fprintf(stderr, "pthread_create: %s\n", std::strerror(rc)); std::exit(2); }
    ++running;
  };
  for (std::size_t slot = 0; slot < in_flight && next < tests.size(); ++slot) start(slot);
  while (running > 0) {
    Result r = queue.pop();
    pthread_join(threads[r.slot], nullptr);
    --running;
    if (!r.ok) ++failed;
    if (next < tests.size()) start(r.slot);
  }
  std::printf("floor: %zu tests, %zu failed\n", tests.size(), failed);
  return failed == 0 ? 0 : 1;
}

int run_plain(const std::vector<const FloorTest*>& tests) {
  std::size_t failed = 0;
  for (const FloorTest* t : tests)
    if (!t->fn()) ++failed;
  std::printf("floor: %zu tests, %zu failed\n", tests.size(), failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s plain | threads N | prealloc N\n", argv[0]);
    return 2;
  }
  const std::vector<const FloorTest*> tests = all_tests();
  const std::string mode = argv[1];
  if (mode == "plain") return run_plain(tests);
  std::size_t n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
  if (n == 0) n = 1;
  if (mode == "threads") return run_threads(tests, n, false);
  if (mode == "prealloc") return run_threads(tests, n, true);
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
