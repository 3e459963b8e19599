// The explorer's web server (Debian's cpp-httplib): loopback only unless
// told otherwise, every request checked for the address it was sent to (so
// that a page elsewhere cannot reach the server through a name that
// resolves to this machine), bodies and fields of bounded size, no file
// opened for a request and none written. SIGINT and SIGTERM stop it: they
// are taken by one thread with sigwait, so the kit's handlers (which end a
// run at once with status 1) never see them, and the server ends with 0.
#include <arpa/inet.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

#include "explain/explorer.h"
#include "kit/run_stop.h"

namespace explain {
namespace {

// What a client may take before the server lets go of it: a request arrives
// whole within this, or the connection is refused and closed.
constexpr time_t read_timeout_seconds = 3;
constexpr time_t keep_alive_seconds = 5;

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

struct address_kind {
  bool valid = false, v6 = false, loopback = false, any = false;
};

address_kind kind_of(const std::string& address) {
  address_kind k;
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    k.valid = true;
    const uint32_t a = ntohl(v4.s_addr);
    k.loopback = (a >> 24) == 127;
    k.any = a == 0;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    k.valid = k.v6 = true;
    k.loopback = IN6_IS_ADDR_LOOPBACK(&v6);
    k.any = IN6_IS_ADDR_UNSPECIFIED(&v6);
  }
  return k;
}

void send(httplib::Response& res, const reply& r) {
  res.status = r.status;
  res.set_content(r.body, r.content_type.c_str());
  if (!r.download.empty())
    res.set_header("Content-Disposition", "attachment; filename=\"" + r.download + "\"");
}

}  // namespace

int serve(const serve_options& o) {
  const address_kind kind = kind_of(o.address);
  if (!kind.valid) {
    std::cerr << "Error: --listen takes an IP address (such as 127.0.0.1 or ::1), not \"" << o.address
              << "\"\n";
    return 1;
  }
  if (kind.any) {
    std::cerr << "Error: --listen " << o.address
              << " is every address of this machine; name the one address clients will use, so that the "
                 "explorer can tell requests sent to it from others\n";
    return 1;
  }
  if (!kind.loopback)
    std::cerr << "Warning: the explorer listens on " << o.address
              << ", which is not a loopback address: anyone who can reach this machine there can use it\n"
              << std::flush;

  explorer x;
  try {
    x = open_explorer(o.directory, o.program);
  } catch (const kit::run_stop& stop) {
    std::cerr << stop.message() << std::flush;
    return stop.status();
  }

  // SIGINT and SIGTERM go to the one thread that waits for them; every
  // thread made from here on inherits the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  httplib::Server server;
  const unsigned threads = std::max(16u, 2 * std::thread::hardware_concurrency());
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_payload_max_length(max_request_body);
  server.set_read_timeout(read_timeout_seconds, 0);
  server.set_write_timeout(read_timeout_seconds, 0);
  server.set_keep_alive_timeout(keep_alive_seconds);
  server.set_keep_alive_max_count(1000);
  server.set_tcp_nodelay(true);
  // Not the library's SO_REUSEPORT, with which a second server could take
  // the same port and half of the requests.
  server.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  const int port = o.port > 0 ? (server.bind_to_port(o.address, o.port) ? o.port : -1)
                              : server.bind_to_any_port(o.address);
  if (port <= 0) {
    const int err = errno;
    std::cerr << "Error: cannot listen on " << o.address << " port "
              << (o.port > 0 ? std::to_string(o.port) : "(any)")
              << (err != 0 ? std::string(": ") + std::strerror(err) : std::string()) << "\n";
    return 1;
  }
  const std::string host = kind.v6 ? "[" + o.address + "]" : o.address;
  const std::string served = lower(host + ":" + std::to_string(port));
  // The names a browser on this machine sends for the loopback address.
  const std::string local = kind.loopback ? "localhost:" + std::to_string(port) : served;

  server.set_default_headers({
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
      // Nothing from elsewhere: the page's script and style are its own.
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
  });
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const std::string given = lower(req.get_header_value("Host"));
    // A refusal here comes before the body is read: the connection closes,
    // so that no unread body is taken for the next request.
    if (given != served && given != local) {
      res.set_header("Connection", "close");
      send(res, refusal(403, "Error: the request was sent to \"" + req.get_header_value("Host") +
                                 "\"; this explorer serves " + host + ":" + std::to_string(port) + " only"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "POST" && req.path.rfind("/api/", 0) == 0) {
      const std::string type = lower(req.get_header_value("Content-Type"));
      if (type.rfind("application/json", 0) != 0) {
        res.set_header("Connection", "close");
        send(res, refusal(415, "Error: the request's body must be JSON (Content-Type: application/json)"));
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // Answers the server gave of itself (no handler wrote a body).
    if (!res.body.empty()) return;
    std::string why;
    switch (res.status) {
      case 400:
        why = "the request could not be read: it is malformed, or it did not arrive whole within " +
              std::to_string(read_timeout_seconds) + " s";
        break;
      case 404:
        why = req.path.rfind("/api/", 0) == 0 && req.method != "POST"
                  ? req.method + " is not taken at " + req.path + ": it takes POST with a JSON body"
                  : "there is nothing at " + req.path + "; the explorer's page is at /";
        break;
      case 405:
        why = req.method + " is not taken at " + req.path;
        break;
      case 413:
        why = "the request is larger than " + std::to_string(max_request_body) + " bytes, the most taken";
        break;
      case 414:
        why = "the address is too long";
        break;
      default:
        why = "the request was refused (status " + std::to_string(res.status) + ")";
        break;
    }
    send(res, refusal(res.status, "Error: " + why));
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    send(res, refusal(500, "Internal error: " + what));
  });

  server.Get("/", [&](const httplib::Request&, httplib::Response& res) { send(res, page(x)); });
  server.Post("/api/evaluate",
              [&](const httplib::Request& req, httplib::Response& res) { send(res, evaluate(x, req.body)); });
  server.Post("/api/chart",
              [&](const httplib::Request& req, httplib::Response& res) { send(res, chart(x, req.body)); });
  server.Post("/api/report",
              [&](const httplib::Request& req, httplib::Response& res) { send(res, report(x, req.body)); });
  server.Post("/api/working-directory", [&](const httplib::Request& req, httplib::Response& res) {
    send(res, working_directory(x, req.body));
  });

  std::atomic<int> stopped_by{0};
  std::atomic<bool> ended_itself{false};
  std::thread waiter([&] {
    int sig = 0;
    while (sigwait(&stops, &sig) != 0) {
    }
    if (ended_itself) return;
    stopped_by = sig;
    server.stop();
  });

  const std::string where = o.directory == "." ? "the current directory" : o.directory;
  std::cout << "tidra-explain: the season of " << where << " at http://" << host << ":" << port
            << "/ (Ctrl-C stops it)" << std::endl;
  const bool ran = server.listen_after_bind();
  if (stopped_by == 0) {
    // The server ended of itself: let the waiter go too.
    ended_itself = true;
    pthread_kill(waiter.native_handle(), SIGTERM);
  }
  waiter.join();
  if (!ran && stopped_by == 0) {
    std::cerr << "Error: the explorer stopped serving\n";
    return 1;
  }
  std::cerr << "tidra-explain: stopped (" << (stopped_by == SIGINT ? "SIGINT" : "SIGTERM") << ")\n";
  return 0;
}

}  // namespace explain
