// tolvex-serve: runs N worker processes of a PHP server program, as a process
// manager runs web workers. A worker that dies is started again after a pause
// that doubles while it keeps dying (and the log says why it died); one that
// ends by its limits (max_calls, max_memory) is replaced at once. SIGHUP
// replaces the workers one by one, each only once its successor serves, so
// the program ID never goes without a registration; SIGTERM or SIGINT stops
// them gracefully within a bound, then kills what is left. SIGUSR1 prints a
// status line per worker; --status-file keeps the same as JSON.
//
// A worker tells the supervisor how it stands on the pipe named by
// TOLVEX_SERVE_NOTIFY_FD: "ready" when it serves, "ending REASON" when
// serve() ends by itself. Tolvex\Server writes both.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Settings {
  int workers = 1;
  std::string max_calls, max_memory;
  double stop_timeout = 30;   // SIGTERM to SIGKILL
  double ready_timeout = 60;  // a reload waits this long for a new worker to serve
  std::string status_file;
  std::vector<std::string> command;
};

const char USAGE[] =
    "usage: tolvex-serve [--workers N] [--max-calls N] [--max-memory SIZE] [--stop-timeout SECONDS]\n"
    "                    [--ready-timeout SECONDS] [--status-file FILE] [--php PHP] [--] script.php [args...]\n"
    "       tolvex-serve [options] -- command [args...]\n"
    "  --workers N          worker processes (default 1)\n"
    "  --max-calls N        a worker ends after N calls and is replaced (default: no limit)\n"
    "  --max-memory SIZE    ... after the call that took its memory past SIZE (\"256M\")\n"
    "  --stop-timeout S     SIGTERM/SIGINT: seconds the workers have to finish their calls (default 30)\n"
    "  --ready-timeout S    SIGHUP: seconds a new worker has to start serving (default 60)\n"
    "  --status-file FILE   the workers' state as JSON, rewritten on every change\n"
    "  --php PHP            the PHP that runs a script ending in .php (default: php on PATH)\n"
    "signals: HUP replaces the workers one by one, TERM and INT stop them, USR1 prints their status\n";

void say(const std::string &line) {
  std::string text = "tolvex-serve: " + line + "\n";
  (void)!::write(2, text.data(), text.size());
}

struct Worker {
  int slot = 0;
  pid_t pid = -1;
  int notify = -1;  // our end of its pipe
  std::string buffer;
  bool ready = false;
  bool retiring = false;   // replaced by a reload, or stopping
  std::string ending;      // the reason it said it ends by
  double started = 0;
  double kill_at = 0;      // SIGKILL when still there by then (0: none)
};

struct Slot {
  pid_t current = -1;    // its worker, -1 while it waits for a restart
  pid_t incoming = -1;   // a reload's new worker, until it serves
  double restart_at = 0; // when a dead worker is started again
  int failures = 0;      // deaths in a row
  int restarts = 0;
  std::string last_exit;
};

class Supervisor {
 public:
  explicit Supervisor(Settings s) : s_(std::move(s)), slots_(s_.workers) {}
  int run();

 private:
  pid_t spawn(int slot);
  void reap();
  void ended(Worker &w, int status);
  void read_notes(Worker &w);
  void start_reload();
  void step_reload();
  void hand_over(Slot &slot);
  void slot_reloaded();
  // The replacements stop where they are; the workers that serve stay.
  void abandon_reload();
  void stop_all();
  void tick();
  void status(bool to_log);
  double next_timer() const;

  Settings s_;
  std::vector<Slot> slots_;
  std::map<pid_t, Worker> workers_;
  std::deque<int> reload_;  // slots still to replace
  bool reloading_ = false;  // a SIGHUP's reload is under way
  bool reload_again_ = false;
  pid_t reload_old_ = -1;  // the worker a reload stopped, until it is gone
  double reload_deadline_ = 0;
  bool stopping_ = false;
  double stop_deadline_ = 0;
  bool killed_any_ = false;
  int signal_fd_ = -1;
};

std::string describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char *name = sigabbrev_np(WTERMSIG(status));
    return "killed by signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(" (SIG") + name + ")" : "") +
           (WCOREDUMP(status) ? ", core dumped" : "");
  }
  return "status " + std::to_string(status);
}

std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", s);
  return buf;
}

std::string json_text(const std::string &t) {
  std::string out = "\"";
  for (unsigned char c : t) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

pid_t Supervisor::spawn(int slot) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    say(std::string("cannot make a pipe: ") + std::strerror(errno));
    return -1;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    say(std::string("cannot start a worker: ") + std::strerror(errno));
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    // The worker ends with us, whatever way we end.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);  // ignored here, the default for the worker
    int fd = ::dup(fds[1]);  // without close-on-exec
    ::setenv("TOLVEX_SERVE_NOTIFY_FD", std::to_string(fd).c_str(), 1);
    ::setenv("TOLVEX_SERVE_WORKER", std::to_string(slot + 1).c_str(), 1);
    if (!s_.max_calls.empty()) ::setenv("TOLVEX_SERVE_MAX_CALLS", s_.max_calls.c_str(), 1);
    if (!s_.max_memory.empty()) ::setenv("TOLVEX_SERVE_MAX_MEMORY", s_.max_memory.c_str(), 1);
    std::vector<char *> argv;
    for (auto &a : s_.command) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::string text = "tolvex-serve: cannot run " + s_.command[0] + ": " + std::strerror(errno) + "\n";
    (void)!::write(2, text.data(), text.size());
    ::_exit(127);
  }
  ::close(fds[1]);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  Worker w;
  w.slot = slot;
  w.pid = pid;
  w.notify = fds[0];
  w.started = now();
  workers_[pid] = w;
  return pid;
}

void Supervisor::read_notes(Worker &w) {
  char buf[256];
  ssize_t n;
  while ((n = ::read(w.notify, buf, sizeof buf)) > 0) w.buffer.append(buf, n);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    ::close(w.notify);
    w.notify = -1;
  }
  std::size_t eol;
  while ((eol = w.buffer.find('\n')) != std::string::npos) {
    std::string line = w.buffer.substr(0, eol);
    w.buffer.erase(0, eol + 1);
    if (line == "ready" && !w.ready) {
      w.ready = true;
      status(false);
    } else if (line.compare(0, 7, "ending ") == 0) {
      w.ending = line.substr(7, 40);
    } else if (line.compare(0, 6, "limit ") == 0 && !stopping_ && !w.retiring && slots_[w.slot].current == w.pid &&
               std::find(reload_.begin(), reload_.end(), w.slot) == reload_.end()) {
      // It serves on until its successor serves: replaced as a reload replaces.
      say("worker " + std::to_string(w.slot + 1) + " (pid " + std::to_string(w.pid) + ") reached " +
          line.substr(6, 40) + "; replacing it");
      reload_.push_back(w.slot);
    }
  }
}

void Supervisor::ended(Worker &w, int status) {
  Slot &slot = slots_[w.slot];
  std::string why = describe(status);
  std::string who = "worker " + std::to_string(w.slot + 1) + " (pid " + std::to_string(w.pid) + ")";
  double lived = now() - w.started;
  if (stopping_) {
    if (slot.current == w.pid) slot.current = -1, slot.last_exit = why;
    if (slot.incoming == w.pid) slot.incoming = -1;
    return;
  }
  if (slot.incoming == w.pid) {
    slot.incoming = -1;
    say(who + ", started to replace worker " + std::to_string(w.slot + 1) + ", ended before it served: " + why +
        "; the replacements stop here");
    abandon_reload();
    return;
  }
  if (slot.current != w.pid) {  // a worker replaced by a reload, or one stopped
    if (!stopping_) say(who + " replaced: " + why);
    return;
  }
  slot.current = -1;
  slot.last_exit = why;
  if (stopping_) return;
  bool by_limit = !w.ending.empty() && w.ending != "signal" && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (by_limit) {
    say(who + " ended by " + w.ending + " after " + seconds_text(lived) + " s; starting another");
    slot.failures = 0;
    slot.restart_at = now();
    return;
  }
  // A worker that served a good while before it died starts the count anew.
  slot.failures = lived >= 10 ? 1 : slot.failures + 1;
  double pause = std::min(30.0, 0.5 * std::pow(2.0, slot.failures - 1));
  say(who + " died after " + seconds_text(lived) + " s: " + why + "; restart in " + seconds_text(pause) + " s");
  slot.restart_at = now() + pause;
}

void Supervisor::reap() {
  int st;
  pid_t pid;
  while ((pid = ::waitpid(-1, &st, WNOHANG)) > 0) {
    auto it = workers_.find(pid);
    if (it == workers_.end()) continue;
    if (it->second.notify >= 0) read_notes(it->second);
    if (it->second.notify >= 0) ::close(it->second.notify);
    ended(it->second, st);
    workers_.erase(it);
    status(false);
  }
}

void Supervisor::start_reload() {
  if (stopping_) return;
  if (reloading_) {
    reload_again_ = true;  // after the one under way
    return;
  }
  say("reloading " + std::to_string(s_.workers) + " worker(s) one by one");
  reloading_ = true;
  for (int i = 0; i < s_.workers; ++i)
    if (std::find(reload_.begin(), reload_.end(), i) == reload_.end()) reload_.push_back(i);
}

// One slot at a time: start its successor, wait until it serves, then stop
// the old worker and wait until it is gone.
void Supervisor::step_reload() {
  if (stopping_ || reload_.empty()) return;
  const int i = reload_.front();
  Slot &slot = slots_[i];
  if (reload_old_ > 0) {
    if (workers_.count(reload_old_) != 0) return;  // still finishing its calls
    reload_old_ = -1;
    slot_reloaded();
    return;
  }
  if (slot.incoming < 0) {
    if (slot.current < 0) {  // waiting for its restart, which brings the new code anyway
      slot_reloaded();
      return;
    }
    slot.incoming = spawn(i);
    reload_deadline_ = now() + s_.ready_timeout;
    if (slot.incoming < 0) {
      say("the reload stops here");
      abandon_reload();
    }
    return;
  }
  auto in = workers_.find(slot.incoming);
  if (in == workers_.end()) return;
  if (in->second.ready) {
    hand_over(slot);
  } else if (now() >= reload_deadline_) {
    say("worker " + std::to_string(i + 1) + " (pid " + std::to_string(slot.incoming) +
        "), started to replace another, did not serve within " + seconds_text(s_.ready_timeout) +
        " s; it is stopped and the replacements stop here");
    ::kill(slot.incoming, SIGKILL);
    abandon_reload();
  }
}

// The successor serves: it takes the slot, and the old worker is asked to stop.
void Supervisor::hand_over(Slot &slot) {
  pid_t old = slot.current;
  slot.current = slot.incoming;
  slot.incoming = -1;
  auto w = workers_.find(old);
  if (w == workers_.end()) {
    slot_reloaded();
    return;
  }
  w->second.retiring = true;
  w->second.kill_at = now() + s_.stop_timeout;
  ::kill(old, SIGTERM);
  reload_old_ = old;
  status(false);
}

// The slot at the front is replaced: on to the next, or the reload is done
// (and a SIGHUP that came meanwhile starts another).
void Supervisor::slot_reloaded() {
  reload_.pop_front();
  reload_deadline_ = 0;
  if (!reload_.empty()) return;
  if (reloading_) say("reload done");
  reloading_ = false;
  status(false);
  if (reload_again_) {
    reload_again_ = false;
    start_reload();
  }
}

void Supervisor::abandon_reload() {
  reload_.clear();
  reloading_ = false;
  reload_deadline_ = 0;
}

void Supervisor::stop_all() {
  if (stopping_) return;
  stopping_ = true;
  stop_deadline_ = now() + s_.stop_timeout;
  reload_.clear();
  reloading_ = false;
  reload_old_ = -1;
  say("stopping " + std::to_string(workers_.size()) + " worker(s)");
  for (auto &w : workers_) {
    w.second.retiring = true;
    ::kill(w.first, SIGTERM);
  }
  status(false);
}

void Supervisor::tick() {
  double t = now();
  for (auto &w : workers_) {
    bool late = (w.second.kill_at != 0 && t >= w.second.kill_at) || (stopping_ && t >= stop_deadline_);
    if (late && w.second.kill_at != -1) {
      say("worker " + std::to_string(w.second.slot + 1) + " (pid " + std::to_string(w.first) +
          ") did not stop within " + seconds_text(s_.stop_timeout) + " s; killed");
      ::kill(w.first, SIGKILL);
      w.second.kill_at = -1;  // once
      killed_any_ = true;
    }
  }
  if (stopping_) return;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot &slot = slots_[i];
    if (slot.current < 0 && slot.restart_at <= t) {
      bool again = !slot.last_exit.empty();
      slot.current = spawn(static_cast<int>(i));
      if (slot.current < 0) {
        slot.restart_at = t + 5;
      } else if (again) {
        ++slot.restarts;
        status(false);
      }
    }
  }
  step_reload();
}

double Supervisor::next_timer() const {
  double t = now(), next = t + 1;
  for (auto &slot : slots_)
    if (slot.current < 0 && !stopping_) next = std::min(next, slot.restart_at);
  for (auto &w : workers_)
    if (w.second.kill_at > 0) next = std::min(next, w.second.kill_at);
  if (stopping_) next = std::min(next, stop_deadline_);
  if (!reload_.empty()) next = std::min(next, t + 0.05);
  return std::max(0.0, next - t);
}

void Supervisor::status(bool to_log) {
  std::string json = "{\"pid\":" + std::to_string(::getpid()) + ",\"stopping\":" + (stopping_ ? "true" : "false") +
                     ",\"reloading\":" + (reloading_ ? "true" : "false") + ",\"workers\":[";
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot &slot = slots_[i];
    auto w = workers_.find(slot.current);
    const char *state = w == workers_.end() ? "waiting to restart"
                        : w->second.retiring ? "stopping"
                        : w->second.ready    ? "serving"
                                             : "starting";
    double up = w == workers_.end() ? 0 : now() - w->second.started;
    if (to_log)
      say("worker " + std::to_string(i + 1) + ": " + state +
          (w == workers_.end() ? "" : ", pid " + std::to_string(w->first) + ", up " + seconds_text(up) + " s") +
          ", restarts " + std::to_string(slot.restarts) + (slot.last_exit.empty() ? "" : ", last exit: " + slot.last_exit));
    json += std::string(i ? "," : "") + "{\"worker\":" + std::to_string(i + 1) +
            ",\"pid\":" + std::to_string(w == workers_.end() ? 0 : w->first) + ",\"state\":" + json_text(state) +
            ",\"uptime\":" + seconds_text(up) + ",\"restarts\":" + std::to_string(slot.restarts) +
            ",\"last_exit\":" + json_text(slot.last_exit) + "}";
  }
  json += "]}\n";
  if (s_.status_file.empty()) return;
  // Written aside and renamed: a reader never sees half of it.
  std::string tmp = s_.status_file + ".tmp";
  FILE *f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) return;
  bool ok = std::fwrite(json.data(), 1, json.size(), f) == json.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok) std::rename(tmp.c_str(), s_.status_file.c_str());
}

int Supervisor::run() {
  sigset_t mask;
  sigemptyset(&mask);
  for (int sig : {SIGCHLD, SIGHUP, SIGTERM, SIGINT, SIGUSR1}) sigaddset(&mask, sig);
  ::sigprocmask(SIG_BLOCK, &mask, nullptr);
  // A log reader that went away must not end the supervisor.
  ::signal(SIGPIPE, SIG_IGN);
  signal_fd_ = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd_ < 0) {
    say(std::string("cannot watch signals: ") + std::strerror(errno));
    return 1;
  }
  say("starting " + std::to_string(s_.workers) + " worker(s): " + s_.command[0] +
      (s_.command.size() > 1 ? " " + s_.command.back() : ""));
  for (;;) {
    tick();
    if (stopping_ && workers_.empty()) break;
    std::vector<pollfd> fds{{signal_fd_, POLLIN, 0}};
    std::vector<pid_t> owners{0};
    for (auto &w : workers_)
      if (w.second.notify >= 0) {
        fds.push_back({w.second.notify, POLLIN, 0});
        owners.push_back(w.first);
      }
    int ms = static_cast<int>(std::ceil(next_timer() * 1000));
    if (::poll(fds.data(), fds.size(), ms) < 0 && errno != EINTR) {
      say(std::string("poll failed: ") + std::strerror(errno));
      return 1;
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      auto it = workers_.find(owners[i]);
      if (fds[i].revents != 0 && it != workers_.end()) read_notes(it->second);
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        switch (info.ssi_signo) {
          case SIGCHLD: reap(); break;
          case SIGHUP: start_reload(); break;
          case SIGTERM:
          case SIGINT: stop_all(); break;
          case SIGUSR1: status(true); break;
        }
      }
    }
  }
  say(killed_any_ ? "stopped; some workers had to be killed" : "stopped");
  status(false);
  return killed_any_ ? 1 : 0;
}

bool number(const std::string &text, double &out) {
  char *end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && out >= 0 && std::isfinite(out);
}

}  // namespace

int main(int argc, char **argv) {
  Settings s;
  std::string php = "php";
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "-h" || a == "--help") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (a.compare(0, 2, "--") != 0) break;
    std::string name = a, value;
    std::size_t eq = a.find('=');
    if (eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      std::fprintf(stderr, "tolvex-serve: %s needs a value\n%s", a.c_str(), USAGE);
      return 2;
    }
    double n = 0;
    bool ok = true;
    if (name == "--workers") ok = number(value, n) && n >= 1 && n <= 1024 && n == std::floor(n), s.workers = static_cast<int>(n);
    else if (name == "--max-calls") ok = number(value, n) && n == std::floor(n), s.max_calls = value;
    else if (name == "--max-memory") ok = !value.empty() && value.find_first_not_of("0123456789kKmMgG") == std::string::npos, s.max_memory = value;
    else if (name == "--stop-timeout") ok = number(value, s.stop_timeout);
    else if (name == "--ready-timeout") ok = number(value, s.ready_timeout);
    else if (name == "--status-file") s.status_file = value;
    else if (name == "--php") php = value;
    else {
      std::fprintf(stderr, "tolvex-serve: unknown option %s\n%s", name.c_str(), USAGE);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "tolvex-serve: %s does not take \"%s\"\n%s", name.c_str(), value.c_str(), USAGE);
      return 2;
    }
  }
  for (; i < argc; ++i) s.command.emplace_back(argv[i]);
  if (s.command.empty()) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  const std::string &first = s.command[0];
  if (first.size() > 4 && first.compare(first.size() - 4, 4, ".php") == 0) s.command.insert(s.command.begin(), php);
  return Supervisor(std::move(s)).run();
}
