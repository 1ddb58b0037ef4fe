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
//   floor named N          prealloc, plus what a runner must keep per test:
//                          the thread named (pthread_setname_np), an
//                          alternate signal stack carved from the reused
//                          stack (one sigaltstack call), a heap-allocated
//                          capture buffer
//   floor chain N          default stacks, but a finishing worker creates
//                          the thread of the next test itself, so that
//                          thread creation runs on N threads in parallel;
//                          the main thread only takes results and joins
//   floor list             the listing's floor: one write(2) per line
//                          "{name}: test"
//
// Exit status 0 when every test returned true.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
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

constexpr std::size_t kAltStack = 64 * 1024;

void* worker(void* arg) {
  Job* job = static_cast<Job*>(arg);
  bool ok = job->test->fn();
  job->queue->push({job->slot, ok});
  return nullptr;
}

// `named`: the alternate signal stack lies at the low end of the reused stack
// region, above the guard page; the kernel forgets it when the thread ends.
struct NamedJob {
  Job job;
  char* altstack;
};

void* named_worker(void* arg) {
  NamedJob* nj = static_cast<NamedJob*>(arg);
  char name[16];
  std::snprintf(name, sizeof name, "%s", nj->job.test->name);
  pthread_setname_np(pthread_self(), name);
  stack_t ss{};
  ss.ss_sp = nj->altstack;
  ss.ss_size = kAltStack;
  sigaltstack(&ss, nullptr);
  auto capture = std::make_unique<std::string>();
  bool ok = nj->job.test->fn();
  nj->job.queue->push({nj->job.slot, ok && capture->empty()});
  return nullptr;
}

// CPU time of the calling thread, for the report line: how much of the wall
// time the main thread itself is busy.
double thread_cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

std::vector<const FloorTest*> all_tests() {
  std::vector<const FloorTest*> tests;
  for (std::size_t c = 0; c < floor_chunk_count; ++c)
    for (std::size_t i = 0; i < floor_chunks[c].count; ++i) tests.push_back(&floor_chunks[c].tests[i]);
  return tests;
}

int run_threads(const std::vector<const FloorTest*>& tests, std::size_t in_flight, bool prealloc,
                bool named) {
  Queue queue;
  std::vector<pthread_t> threads(in_flight);
  std::vector<NamedJob> jobs(in_flight);
  std::vector<char*> stacks(in_flight, nullptr);
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  const std::size_t extra = named ? kAltStack : 0;
  if (prealloc) {
    for (auto& s : stacks) {
      void* base = mmap(nullptr, kStack + extra + page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
      if (base == MAP_FAILED) { std::perror("mmap"); return 2; }
      mprotect(base, page, PROT_NONE);  // guard page below the stack
      s = static_cast<char*>(base) + page;
    }
  }
  std::size_t next = 0, running = 0, failed = 0;
  auto start = [&](std::size_t slot) {
    jobs[slot] = {{tests[next++], slot, &queue}, stacks[slot]};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (prealloc) pthread_attr_setstack(&attr, stacks[slot] + extra, kStack);
    else pthread_attr_setstacksize(&attr, kStack);
    int rc = named ? pthread_create(&threads[slot], &attr, named_worker, &jobs[slot])
                   : pthread_create(&threads[slot], &attr, worker, &jobs[slot].job);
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
  std::printf("floor: %zu tests, %zu failed; main thread cpu %.1f ms\n", tests.size(), failed,
              thread_cpu_ms());
  return failed == 0 ? 0 : 1;
}

// `chain`: the worker that finishes a test starts the next one.
struct Chain {
  const std::vector<const FloorTest*>* tests;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::pair<pthread_t, bool>> done;  // handle of the finished thread, result
  std::vector<pthread_t> handles;               // by test index
};

struct ChainJob {
  Chain* chain;
  std::size_t index;
};

void* chain_worker(void* arg);

void chain_start(Chain* chain, std::size_t index) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  auto* job = new ChainJob{chain, index};
  int rc = pthread_create(&chain->handles[index], &attr, chain_worker, job);
  pthread_attr_destroy(&attr);
  if (rc != 0) { std::fprintf(stderr, "pthread_create: %s\n", std::strerror(rc)); std::exit(2); }
}

void* chain_worker(void* arg) {
  ChainJob job = *static_cast<ChainJob*>(arg);
  delete static_cast<ChainJob*>(arg);
  Chain* chain = job.chain;
  bool ok = (*chain->tests)[job.index]->fn();
  std::size_t next = chain->next.fetch_add(1);
  if (next < chain->tests->size()) chain_start(chain, next);
  {
    std::lock_guard<std::mutex> lock(chain->mutex);
    chain->done.emplace_back(pthread_self(), ok);
  }
  chain->ready.notify_one();
  return nullptr;
}

int run_chain(const std::vector<const FloorTest*>& tests, std::size_t in_flight) {
  Chain chain;
  chain.tests = &tests;
  chain.handles.resize(tests.size());
  const std::size_t first = std::min(in_flight, tests.size());
  chain.next = first;
  for (std::size_t i = 0; i < first; ++i) chain_start(&chain, i);
  std::size_t failed = 0;
  for (std::size_t finished = 0; finished < tests.size(); ++finished) {
    std::pair<pthread_t, bool> r;
    {
      std::unique_lock<std::mutex> lock(chain.mutex);
      chain.ready.wait(lock, [&] { return !chain.done.empty(); });
      r = chain.done.front();
      chain.done.pop_front();
    }
    pthread_join(r.first, nullptr);
    if (!r.second) ++failed;
  }
  std::printf("floor: %zu tests, %zu failed; main thread cpu %.1f ms\n", tests.size(), failed,
              thread_cpu_ms());
  return failed == 0 ? 0 : 1;
}

int run_list(const std::vector<const FloorTest*>& tests) {
  char line[256];
  for (const FloorTest* t : tests) {
    const int n = std::snprintf(line, sizeof line, "%s: test\n", t->name);
    if (write(1, line, std::size_t(n)) != n) return 2;
  }
  return 0;
}

int run_plain(const std::vector<const FloorTest*>& tests) {
  std::size_t failed = 0;
  for (const FloorTest* t : tests)
    if (!t->fn()) ++failed;
  std::printf("floor: %zu tests, %zu failed; main thread cpu %.1f ms\n", tests.size(), failed,
              thread_cpu_ms());
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s plain | list | threads N | prealloc N | named N | chain N\n", argv[0]);
    return 2;
  }
  const std::vector<const FloorTest*> tests = all_tests();
  const std::string mode = argv[1];
  if (mode == "plain") return run_plain(tests);
  if (mode == "list") return run_list(tests);
  std::size_t n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
  if (n == 0) n = 1;
  if (mode == "threads") return run_threads(tests, n, false, false);
  if (mode == "prealloc") return run_threads(tests, n, true, false);
  if (mode == "named") return run_threads(tests, n, true, true);
  if (mode == "chain") return run_chain(tests, n);
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
