// php-threads: runs PHP scripts on several threads of one thread-safe PHP at once,
// one request per thread, to prove that per-thread state stays per thread.
//
// The module system starts once on the main thread; every worker thread gets its
// own TSRM resources (ts_resource), starts its own request, waits at a barrier
// until all the others have too, runs its script, shuts its request down and frees
// its resources. Output goes through the SAPI's unbuffered write into a buffer
// owned by the thread (found through the thread's own SG(server_context)), so no
// script's output can end up in another's.
//
// usage: php-threads [-d name[=value]]... [-r N] [-o DIR] [-t SECONDS] script...
//   -d  ini setting, as for php -d (extension=/path/to/x.so loads an extension)
//   -r  run each script N times, each copy on its own thread
//   -o  also write each script's output to DIR/<name>.out (<name>.<i>.out with -r)
//   -t  give up after SECONDS: print what is still running, exit 3
// Prints "== <script>" and the output of each script, in the order given; exits 1
// when any script failed (exit status not 0, or it could not start), 2 on a usage
// or startup error.

#include <sapi/embed/php_embed.h>
#include <zend_exceptions.h>
#include <zend_stream.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// The embed SAPI's own defaults, plus errors shown in the output (where the
// expectation files see them) and not logged a second time to stderr.
constexpr char BASE_INI[] =
    "html_errors=0\n"
    "display_errors=1\n"
    "display_startup_errors=1\n"
    "log_errors=0\n"
    "register_argc_argv=1\n"
    "implicit_flush=1\n"
    "output_buffering=0\n"
    "max_execution_time=0\n"
    "max_input_time=-1\n";

struct Job {
  std::string path;   // as given on the command line
  std::string name;   // header name
  std::string file;   // file name for -o
  std::string out;    // everything the script wrote
  std::string log;    // messages the SAPI was asked to log
  int exit_status = 0;
  bool started = false;
  std::atomic<bool> done{false};
};

// Counts threads in; nobody leaves before all have arrived.
class Barrier {
 public:
  explicit Barrier(size_t n) : left_(n) {}
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(mu_);
    if (--left_ == 0) {
      cv_.notify_all();
      return;
    }
    cv_.wait(lock, [this] { return left_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t left_;
};

Job* current_job() { return static_cast<Job*>(SG(server_context)); }

// Writes outside a request (module startup, shutdown) go to stderr.
size_t harness_ub_write(const char* str, size_t len) {
  if (Job* job = current_job()) {
    job->out.append(str, len);
    return len;
  }
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(STDERR_FILENO, str + done, len - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return len;
}

void harness_flush(void*) {}

void harness_send_header(sapi_header_struct*, void*) {}

char* harness_read_cookies() { return nullptr; }

void harness_log_message(const char* message, int) {
  if (Job* job = current_job()) {
    job->log.append(message).append("\n");
    return;
  }
  std::fprintf(stderr, "%s\n", message);
}

void harness_register_variables(zval* track_vars_array) {
  php_import_environment_variables(track_vars_array);
  Job* job = current_job();
  const char* self = job ? job->path.c_str() : "-";
  php_register_variable("PHP_SELF", self, track_vars_array);
  php_register_variable("SCRIPT_NAME", self, track_vars_array);
  php_register_variable("SCRIPT_FILENAME", self, track_vars_array);
  php_register_variable("PATH_TRANSLATED", self, track_vars_array);
  php_register_variable("DOCUMENT_ROOT", "", track_vars_array);
}

int harness_startup(sapi_module_struct* module) { return php_module_startup(module, nullptr); }

int harness_deactivate() { return SUCCESS; }

sapi_module_struct harness_module;

void init_module_struct() {
  // Field by field, so the struct layout of the PHP at hand decides, not ours.
  std::memset(&harness_module, 0, sizeof harness_module);
  harness_module.name = const_cast<char*>("embed");
  harness_module.pretty_name = const_cast<char*>("PHP threads harness");
  harness_module.startup = harness_startup;
  harness_module.shutdown = php_module_shutdown_wrapper;
  harness_module.deactivate = harness_deactivate;
  harness_module.ub_write = harness_ub_write;
  harness_module.flush = harness_flush;
  harness_module.sapi_error = php_error;
  harness_module.send_header = harness_send_header;
  harness_module.read_cookies = harness_read_cookies;
  harness_module.register_server_variables = harness_register_variables;
  harness_module.log_message = harness_log_message;
  harness_module.php_ini_ignore_cwd = 1;
}

// As php -d: a value that does not start with a letter, digit or quote is quoted,
// so paths and the like reach the ini parser intact; no value means "1".
std::string ini_line(const std::string& arg) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos) return arg + "=1\n";
  std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
  if (!value.empty() && !std::isalnum(static_cast<unsigned char>(value[0])) && value[0] != '"' &&
      value[0] != '\'')
    return name + "=\"" + value + "\"\n";
  return arg + "\n";
}

// Module name of an extension=... value: the file's base name without a "php_"
// prefix or a ".so" suffix, as PHP names the modules it bundles.
std::string module_name(std::string value) {
  size_t slash = value.find_last_of('/');
  if (slash != std::string::npos) value = value.substr(slash + 1);
  if (value.size() > 3 && value.compare(value.size() - 3, 3, ".so") == 0) value.resize(value.size() - 3);
  if (value.compare(0, 4, "php_") == 0) value = value.substr(4);
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return value;
}

void run_job(Job* job, Barrier* barrier) {
  // This thread's own copy of every global PHP keeps per thread.
  (void)ts_resource(0);

  SG(server_context) = job;
  SG(options) |= SAPI_OPTION_NO_CHDIR;  // the cwd is the process's, shared by all
  SG(request_info).argc = 1;
  char* argv0 = const_cast<char*>(job->path.c_str());
  char* argv[] = {argv0, nullptr};
  SG(request_info).argv = argv;
  SG(request_info).path_translated = argv0;

  bool can_run = access(job->path.c_str(), R_OK) == 0;
  if (!can_run) job->out = "Could not open input file: " + job->path + "\n";
  if (can_run && php_request_startup() == SUCCESS) {
    job->started = true;
    SG(headers_sent) = 1;
    SG(request_info).no_headers = 1;
  } else if (can_run) {
    job->out += "php_request_startup failed\n";
  }

  barrier->arrive_and_wait();

  if (job->started) {
    zend_first_try {
      zend_file_handle file;
      zend_stream_init_filename(&file, job->path.c_str());
      file.primary_script = 1;
      CG(skip_shebang) = 1;
      php_execute_script(&file);
      zend_destroy_file_handle(&file);
    }
    zend_end_try();
    job->exit_status = EG(exit_status);
    php_request_shutdown(nullptr);
  } else {
    job->exit_status = 1;
  }
  SG(server_context) = nullptr;
  SG(request_info).argv = nullptr;
  SG(request_info).path_translated = nullptr;
  ts_free_thread();
  job->done = true;
}

void usage() {
  std::fprintf(stderr,
               "usage: php-threads [-d name[=value]]... [-r N] [-o DIR] [-t SECONDS] script...\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string ini = BASE_INI;
  std::vector<std::string> extensions, scripts;
  std::string out_dir;
  int repeat = 1, timeout = 0;

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* opt) -> std::string {
      if (a.size() > 2) return a.substr(2);
      if (i + 1 >= argc) {
        std::fprintf(stderr, "php-threads: %s needs a value\n", opt);
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--") {
      for (++i; i < argc; ++i) scripts.push_back(argv[i]);
    } else if (a.compare(0, 2, "-d") == 0) {
      std::string d = value("-d");
      ini += ini_line(d);
      if (d.compare(0, 10, "extension=") == 0) extensions.push_back(module_name(d.substr(10)));
    } else if (a.compare(0, 2, "-r") == 0) {
      repeat = std::atoi(value("-r").c_str());
    } else if (a.compare(0, 2, "-o") == 0) {
      out_dir = value("-o");
    } else if (a.compare(0, 2, "-t") == 0) {
      timeout = std::atoi(value("-t").c_str());
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "php-threads: unknown option %s\n", a.c_str());
      usage();
      return 2;
    } else {
      scripts.push_back(a);
    }
  }
  if (scripts.empty() || repeat < 1) {
    usage();
    return 2;
  }

  std::vector<Job*> jobs;
  for (const std::string& s : scripts) {
    std::string base = s.substr(s.find_last_of('/') == std::string::npos ? 0 : s.find_last_of('/') + 1);
    for (int k = 1; k <= repeat; ++k) {
      Job* job = new Job;
      job->path = s;
      job->name = repeat > 1 ? s + " [" + std::to_string(k) + "]" : s;
      job->file = repeat > 1 ? base + "." + std::to_string(k) + ".out" : base + ".out";
      jobs.push_back(job);
    }
  }

#if defined(SIGPIPE) && defined(SIG_IGN)
  signal(SIGPIPE, SIG_IGN);
#endif
  // One TSRM for the process; the main thread takes its resources here and the
  // workers take theirs with ts_resource(0).
  php_tsrm_startup();
  zend_signal_startup();
  init_module_struct();
  sapi_startup(&harness_module);
  // sapi_startup clears nothing of ours, but the ini entries must be set after it,
  // as the embed SAPI does, and ignore every php.ini so runs are reproducible.
  harness_module.php_ini_ignore = 1;
  // The text lives in `ini` until after shutdown; PHP 8.4 declares the field const,
  // 8.2 does not, and a plain char* fits both.
  harness_module.ini_entries = ini.data();
  harness_module.executable_location = argv[0];
  if (harness_module.startup(&harness_module) == FAILURE) {
    std::fprintf(stderr, "php-threads: module startup failed\n");
    return 2;
  }

  int rc = 0;
  for (const std::string& ext : extensions) {
    if (!zend_hash_str_exists(&module_registry, ext.c_str(), ext.size())) {
      std::fprintf(stderr, "php-threads: extension %s did not load\n", ext.c_str());
      rc = 2;
    }
  }

  if (rc == 0) {
    std::atomic<bool> finished{false};
    std::thread watchdog;
    if (timeout > 0) {
      watchdog = std::thread([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
        while (!finished && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (finished) return;
        std::fprintf(stderr, "php-threads: gave up after %d s; still running:\n", timeout);
        for (Job* job : jobs)
          if (!job->done) std::fprintf(stderr, "  %s\n", job->name.c_str());
        std::fflush(stdout);
        _exit(3);
      });
    }

    Barrier barrier(jobs.size());
    std::vector<std::thread> threads;
    for (Job* job : jobs) threads.emplace_back(run_job, job, &barrier);
    for (std::thread& t : threads) t.join();
    finished = true;
    if (watchdog.joinable()) watchdog.join();

    for (Job* job : jobs) {
      std::printf("== %s\n", job->name.c_str());
      std::fwrite(job->out.data(), 1, job->out.size(), stdout);
      if (!job->out.empty() && job->out.back() != '\n') std::printf("\n");
      if (!job->log.empty())
        std::fprintf(stderr, "php-threads: %s logged:\n%s", job->name.c_str(), job->log.c_str());
      if (job->exit_status != 0) {
        std::fprintf(stderr, "php-threads: %s: exit status %d\n", job->name.c_str(), job->exit_status);
        rc = 1;
      }
      if (!out_dir.empty()) {
        std::ofstream f(out_dir + "/" + job->file, std::ios::binary);
        f.write(job->out.data(), static_cast<std::streamsize>(job->out.size()));
        if (!f) {
          std::fprintf(stderr, "php-threads: cannot write %s/%s\n", out_dir.c_str(), job->file.c_str());
          rc = 2;
        }
      }
    }
    std::fflush(stdout);
  }

  php_module_shutdown();
  sapi_shutdown();
  tsrm_shutdown();
  harness_module.ini_entries = nullptr;
  for (Job* job : jobs) delete job;
  return rc;
}
