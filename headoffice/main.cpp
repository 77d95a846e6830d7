// headoffice-service: creates, seeds, changes and serves a reference head-office database.

#include <pthread.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string_view>
#include <thread>

#include "headoffice/credential_commands.h"
#include "headoffice/credentials/credential_store.h"
#include "headoffice/credentials/service_role.h"
#include "headoffice/generators/changer.h"
#include "headoffice/generators/seeder.h"
#include "headoffice/service.h"
#include "headoffice/storage/database_url.h"
#include "headoffice/storage/schema.h"
#include "headoffice/transport/certificate_check.h"
#include "headoffice/transport/listen_address.h"
#include "headoffice/transport/listening.h"
#include "text/date_format.h"

namespace ho = pos::headoffice;

namespace {

// A secret given on the command line shows in ps to every user of the machine.
bool secret_on_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--password" || arg.starts_with("--password=") || arg.find("password=") != std::string_view::npos)
      return true;
    // postgresql://user:password@host
    const auto scheme = arg.find("://");
    const auto at = arg.find('@');
    if (scheme != std::string_view::npos && at != std::string_view::npos && at > scheme &&
        arg.substr(scheme + 3, at - scheme - 3).find(':') != std::string_view::npos)
      return true;
  }
  return false;
}

// The first line of a file, without its line end.
std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) throw std::runtime_error("cannot read a password from " + path);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The file of a sqlite: database URL, or empty for another kind.
std::string sqlite_file(const std::string& url) {
  if (url.starts_with("postgresql:")) return {};
  return url.starts_with("sqlite:") ? url.substr(7) : url;
}

constexpr int kStopGrace = 4;  // seconds

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Reference head-office data service for the POS data-update client"};
  app.require_subcommand(1);
  app.option_defaults()->always_capture_default();  // --help shows every default
  std::string db_url = "sqlite:headoffice.db";

  auto* init = app.add_subcommand("init", "create the service tables that are missing");
  bool reset = false;
  init->add_option("--db", db_url, "sqlite:PATH or postgresql:CONNINFO")->envname("HEADOFFICE_DB");
  init->add_flag("--reset", reset, "drop the service tables first (their data is lost)");

  auto* seed = app.add_subcommand("seed", "replace the whole content with generated master data");
  ho::SeedOptions seed_opts;
  std::string scale = "small";
  std::vector<std::string> terminals{"001"};
  int products = -1, members = -1;
  std::uint64_t seed_value = 1;
  std::string today = pos::today_slashed();
  seed->add_option("--db", db_url, "sqlite:PATH or postgresql:CONNINFO")->envname("HEADOFFICE_DB");
  seed->add_option("--terminals", terminals, "machine numbers, e.g. 001,002")->delimiter(',');
  seed->add_option("--scale", scale, "small, store or large")->check(CLI::IsMember({"small", "store", "large"}));
  seed->add_option("--products", products, "number of products (overrides the scale)")->check(CLI::PositiveNumber);
  seed->add_option("--members", members, "number of members (overrides the scale)")->check(CLI::PositiveNumber);
  int promotions = -1, any_choice = -1, gifts = -1;
  seed->add_option("--promotions", promotions, "number of sales promotions (overrides the scale)")
      ->check(CLI::NonNegativeNumber);
  seed->add_option("--any-choice", any_choice, "number of any-choice promotions (overrides the scale)")
      ->check(CLI::NonNegativeNumber);
  seed->add_option("--gifts", gifts, "number of gift promotions (overrides the scale)")->check(CLI::NonNegativeNumber);
  seed->add_option("--seed", seed_value, "generator seed; the same seed and date give the same data");
  seed->add_option("--today", today, "the date the data is laid around (YYYY/MM/DD)");
  bool seed_force = false;
  seed->add_flag("--force", seed_force, "replace a database that has data already");

  auto* change = app.add_subcommand("change", "change rows as head-office staff would and log them per terminal");
  std::string what;
  int count = 0, inserts = 0, deletes = 0;
  std::vector<std::string> change_terminals;
  std::uint64_t change_seed = 0;
  change->add_option("--db", db_url, "sqlite:PATH or postgresql:CONNINFO")->envname("HEADOFFICE_DB");
  change->add_option("what", what, "products, members, promotions, anychoice or gifts")
      ->required()
      ->check(CLI::IsMember({"products", "members", "promotions", "anychoice", "gifts"}));
  change->add_option("--count", count, "existing rows to change")->check(CLI::NonNegativeNumber);
  change->add_option("--insert", inserts, "new rows to add")->check(CLI::NonNegativeNumber);
  change->add_option("--delete", deletes, "rows to remove")->check(CLI::NonNegativeNumber);
  change->add_option("--terminals", change_terminals, "machine numbers to log for (default: all)")->delimiter(',');
  change->add_option("--seed", change_seed, "picks rows and values (default: from the clock)");
  change->add_option("--today", today, "the change date (YYYY/MM/DD)");

  auto* serve = app.add_subcommand("serve", "answer terminals on /Vark/<driver>/index.php and sql_scripts.php");
  std::string listen = "127.0.0.1:8080";
  ho::ServiceOptions service_opts;
  bool quiet = false;
  serve->add_option("--db", db_url, "sqlite:PATH or postgresql:CONNINFO")->envname("HEADOFFICE_DB");
  serve->add_option("--listen", listen, "HOST:PORT or [IPV6]:PORT to listen on");
  serve
      ->add_option("--user", service_opts.user,
                   "a user name every terminal may send, for a fleet without credentials of its own (see terminals "
                   "add); without it only issued credentials sign in")
      ->envname("HEADOFFICE_USER");
  serve
      ->add_option("--password", service_opts.password,
                   "the password of --user (shows in ps: rather HEADOFFICE_PASSWORD or --password-file)")
      ->envname("HEADOFFICE_PASSWORD");
  std::string password_file;
  serve->add_option("--password-file", password_file, "read the password of --user from the first line of this file")
      ->check(CLI::ExistingFile);
  std::string statements = "catalogue";
  serve
      ->add_option("--statements", statements,
                   "catalogue: a terminal may run only the statements the terminal program sends, naming its own "
                   "machine; any: any SELECT, INSERT, UPDATE or DELETE")
      ->check(CLI::IsMember({"catalogue", "any"}));
  serve
      ->add_option("--connections-per-credential", service_opts.per_credential,
                   "database connections one credential may hold at once; its further requests wait 2 s, then get "
                   "a busy answer (0: a quarter of --threads)")
      ->check(CLI::Range(0, 256));
  double statement_timeout = 60;
  serve
      ->add_option("--statement-timeout", statement_timeout,
                   "seconds a statement may run before it is cancelled with an error answer (0: no limit)")
      ->check(CLI::Range(0.0, 86400.0));
  double silent_after = 30;
  serve
      ->add_option("--silent-after", silent_after,
                   "minutes after which the status page calls a terminal silent (no request) or behind (an entry "
                   "waiting)")
      ->check(CLI::Range(0.01, 100000.0));
  serve->add_option("--trusted-proxy", service_opts.trusted_proxy,
                    "address of the load balancer in front: its requests' client is the last X-Forwarded-For address");
  serve->add_option("--threads", service_opts.threads, "database connections open at once (more requests wait)")
      ->check(CLI::Range(1, 256));
  serve->add_option("--max-body", service_opts.max_body, "largest request body in bytes (larger: 413)");
  double request_timeout = 30;
  serve
      ->add_option("--request-timeout", request_timeout,
                   "seconds a client may take to send a request; a slower one gets 408 and is cut off")
      ->check(CLI::Range(0.05, 3600.0));
  double head_timeout = 5;
  serve
      ->add_option("--head-timeout", head_timeout,
                   "seconds a request's line and headers may take to arrive whole; a slower one gets 408")
      ->check(CLI::Range(0.05, 3600.0));
  serve
      ->add_option("--max-connections", service_opts.max_connections,
                   "connections served at once, a thread each (more wait their turn)")
      ->check(CLI::Range(1, 100000));
  serve->add_option("--cert", service_opts.cert_file, "serve HTTPS with this PEM certificate (chain)")
      ->check(CLI::ExistingFile);
  serve->add_option("--key", service_opts.key_file, "the PEM private key of --cert")->check(CLI::ExistingFile);
  serve->add_flag("--quiet", quiet, "no request log");
  std::string statement_log;
  serve->add_option("--statement-log", statement_log, "append every statement received to this file");
  std::vector<std::string> faults;
  double fault_hang = 60;
  serve->add_option("--fault", faults,
                    "for tests: KIND@N (the Nth request) or KIND@/REGEX/ (statements matching it); KIND is "
                    "http500, error, truncate, garbage, hang or drop");
  serve->add_option("--fault-hang", fault_hang, "seconds a hang fault holds its answer")->check(CLI::PositiveNumber);

  ho::CredentialCommands credential_commands(app, db_url);

  CLI11_PARSE(app, argc, argv);

  try {
    const auto started = std::chrono::steady_clock::now();
    // Only init creates a database file; the others need one.
    if (!init->parsed() && !sqlite_file(db_url).empty() && !std::filesystem::exists(sqlite_file(db_url))) {
      std::fprintf(stderr, "headoffice-service: there is no database %s; run init first\n",
                   sqlite_file(db_url).c_str());
      return 1;
    }
    if (auto status = credential_commands.run()) return *status;
    auto db = ho::open_database(db_url);
    if (init->parsed()) {
      auto c = db->connect();
      // A database made already needs no DDL, so that the service's own role, which may not
      // create tables, can run init before each start.
      if (reset || !ho::schema_present(*c) || !ho::credential_table_present(*c)) {
        try {
          ho::create_schema(*c, reset);
          ho::create_credential_table(*c);
        } catch (const ho::DatabaseError& e) {
          // E.g. the service's own role after an upgrade that adds columns to the status records.
          std::fprintf(stderr,
                       "headoffice-service: init cannot create what the database lacks: %s\n"
                       "run init once as the user that owns the database (PostgreSQL: the owner, e.g. sudo -u "
                       "postgres headoffice-service init --db ...), then start the service again\n",
                       e.what());
          return 1;
        }
      }
      std::printf("%zu service tables ready\n", ho::service_tables().size() + 1);
      return 0;
    }
    if (seed->parsed()) {
      seed_opts = ho::scale_options(scale);
      seed_opts.terminals = terminals;
      if (products > 0) seed_opts.products = products;
      if (members > 0) seed_opts.members = members;
      if (promotions >= 0) seed_opts.promotions = promotions;
      if (any_choice >= 0) seed_opts.any_choice = any_choice;
      if (gifts >= 0) seed_opts.gifts = gifts;
      seed_opts.seed = seed_value;
      seed_opts.today = today;
      auto c = db->connect();
      if (!seed_force && ho::schema_present(*c) &&
          (ho::query_value(*c, "SELECT COUNT(*) FROM MCH_ITEM").integer() > 0 ||
           ho::query_value(*c, "SELECT COUNT(*) FROM PRODUCT").integer() > 0)) {
        std::fprintf(stderr, "headoffice-service: the database has data already; seed --force replaces it all\n");
        return 1;
      }
      std::int64_t total = 0;
      for (const auto& t : ho::seed_database(*c, seed_opts)) {
        std::printf("%-22s %10lld\n", t.table.c_str(), static_cast<long long>(t.rows));
        total += t.rows;
      }
      std::printf("%lld rows in %.1f s\n", static_cast<long long>(total), seconds_since(started));
      return 0;
    }
    if (change->parsed()) {
      ho::ChangeOptions o;
      o.what = ho::parse_change_what(what);
      o.count = count;
      o.inserts = inserts;
      o.deletes = deletes;
      o.terminals = change_terminals;
      o.seed = change_seed ? change_seed : static_cast<std::uint64_t>(std::time(nullptr));
      o.today = today;
      auto c = db->connect();
      for (const auto& t : change_terminals) {
        const std::vector<pos::Value> key{pos::Value(t)};
        if (ho::query_value(*c, "SELECT COUNT(*) FROM MCH_ITEM WHERE MCH_NO = ?", key).integer() == 0)
          std::fprintf(stderr, "headoffice-service: warning: machine %s has no MCH_ITEM row; no terminal of it runs\n",
                       t.c_str());
      }
      const auto s = ho::apply_changes(*c, o);
      std::printf("changed %zu, inserted %zu, deleted %zu; %lld change-log entries (seed %llu)\n", s.updated.size(),
                  s.inserted.size(), s.deleted.size(), static_cast<long long>(s.log_entries),
                  static_cast<unsigned long long>(o.seed));
      return 0;
    }
    if (serve->parsed()) {
      {
        auto c = db->connect();
        if (!ho::schema_present(*c) || !ho::credential_table_present(*c)) {
          std::fprintf(stderr, "the database has no service tables; run init first\n");
          return 1;
        }
        if (ho::connected_as_superuser(*c))
          std::fprintf(stderr,
                       "headoffice-service: warning: connected to PostgreSQL as a superuser, which may do anything "
                       "to the database and its server; connect as a role made by: headoffice-service pg-role\n");
      }
      const ho::ListenAddress address = ho::parse_listen_address(listen);
      if (!password_file.empty()) service_opts.password = first_line(password_file);
      if (service_opts.user.empty() != service_opts.password.empty())
        throw std::runtime_error(
            "the shared credential needs both --user and a password (HEADOFFICE_PASSWORD, --password-file or "
            "--password); without both, only the credentials of terminals add and viewers add sign in");
      if (!service_opts.user.empty())
        std::fprintf(stderr,
                     "headoffice-service: warning: --user %s is a credential every terminal shares: with it one "
                     "terminal's settings reach every terminal's change logs. Give each terminal its own (terminals "
                     "add) and start without --user and the password\n",
                     service_opts.user.c_str());
      service_opts.any_statement = statements == "any";
      service_opts.head_timeout = std::chrono::milliseconds(static_cast<long long>(head_timeout * 1000 + 0.5));
      if (secret_on_command_line(argc, argv))
        std::fprintf(stderr,
                     "headoffice-service: warning: a password on the command line shows in ps; put it in "
                     "HEADOFFICE_PASSWORD or --password-file, and PostgreSQL's in PGPASSWORD or a password file\n");
      service_opts.silent_after = std::chrono::seconds(static_cast<long long>(silent_after * 60 + 0.5));
      service_opts.statement_timeout =
          std::chrono::milliseconds(static_cast<long long>(statement_timeout * 1000 + 0.5));
      ho::FaultPlan fault_plan;
      for (const std::string& spec : faults) fault_plan.add(ho::parse_fault_rule(spec));
      fault_plan.hang = std::chrono::milliseconds(static_cast<long>(fault_hang * 1000));
      if (!fault_plan.empty()) service_opts.faults = &fault_plan;
      if (service_opts.cert_file.empty() != service_opts.key_file.empty())
        throw std::runtime_error("--cert and --key go together");
      if (const std::string warning = ho::certificate_warning(service_opts.cert_file, std::time(nullptr));
          !service_opts.cert_file.empty() && !warning.empty())
        std::fprintf(stderr, "headoffice-service: warning: %s\n", warning.c_str());
      service_opts.request_timeout = std::chrono::milliseconds(static_cast<long long>(request_timeout * 1000 + 0.5));
      // Every connection is a file; a thousand terminals need more than the usual soft limit.
      const std::size_t open_files = ho::raise_open_file_limit();
      if (open_files < static_cast<std::size_t>(service_opts.max_connections) + 64)
        std::fprintf(stderr,
                     "headoffice-service: warning: only %zu open files allowed; fewer connections than "
                     "--max-connections can be served at once\n",
                     open_files);
      service_opts.log = quiet ? nullptr : &std::cout;
      service_opts.refusal_log = &std::cerr;
      std::ofstream statements;
      if (!statement_log.empty()) {
        statements.open(statement_log, std::ios::binary | std::ios::app);
        if (!statements) throw std::runtime_error("cannot write " + statement_log);
        service_opts.statement_log = &statements;
      }
      // SIGINT and SIGTERM are taken by one thread that stops the service; every other
      // thread (the request threads start later) has them blocked.
      sigset_t stop_signals;
      sigemptyset(&stop_signals);
      sigaddset(&stop_signals, SIGINT);
      sigaddset(&stop_signals, SIGTERM);
      pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
      ho::Service service(std::move(db), service_opts);
      const int bound = service.bind(address.host, address.port);
      // After a stop signal the statements running are cancelled and the answers being sent get
      // a few seconds; a service still not done then exits without them.
      std::mutex run_mutex;
      std::condition_variable run_ended;
      bool ended = false;
      std::thread stopper([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        service.stop();
        std::unique_lock lock(run_mutex);
        if (!run_ended.wait_for(lock, std::chrono::seconds(kStopGrace), [&] { return ended; })) {
          std::fprintf(stderr, "headoffice-service: requests still running %d s after the stop signal; exiting\n",
                       kStopGrace);
          std::_Exit(1);
        }
      });
      std::printf("serving %s://%s:%d/Vark/<driver>/index.php and sql_scripts.php\n",
                  service_opts.cert_file.empty() ? "http" : "https", ho::url_host(address.host).c_str(), bound);
      std::fflush(stdout);
      const bool ok = service.run();
      {
        std::lock_guard lock(run_mutex);
        ended = true;
      }
      run_ended.notify_all();
      pthread_kill(stopper.native_handle(), SIGTERM);  // wakes the stopper when run() ended by itself
      stopper.join();
      return ok ? 0 : 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "headoffice-service: %s\n", e.what());
    return 1;
  }
  return 0;
}
