// The explorer's web server (Boost.Beast over Asio): loopback only unless
// told otherwise, every request checked for the address it was sent to (so
// that a page elsewhere cannot reach the server through a name that
// resolves to this machine), no file opened for a request and none written.
//
// One event loop holds every connection, so a client that is slow, or
// sends nothing, costs a socket and a small buffer and no thread. What a
// client may take is bounded before anything is buffered: the header's
// size and its number of fields, the body's size (a chunked body too, as
// its chunks arrive), the time from a request's first byte to its last
// (however slowly the bytes come), the time a connection may sit idle, and
// the number of connections (the rest are refused at once). The rules'
// evaluations run on a pool of threads apart from the loop, so that a long
// one holds neither the other connections nor the accepting.
//
// SIGINT and SIGTERM stop it: they are taken by one thread with sigwait,
// so the kit's handlers (which end a run at once with status 1) never see
// them, and the server ends with 0 at once, the connections open or not.
// The explorer's own headers first: Asio brings in <termios.h>, whose macros
// (TAB1, TAB2, ...) are names of the limits.
#include "explain/explorer.h"
#include "kit/run_stop.h"
// (Asio of Boost 1.74 uses std::exchange without including <utility>.)
#include <utility>
// clang-format off
#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
// clang-format on

namespace explain {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using beast::error_code;

// What a client may take before the server lets go of it. A request
// arrives whole (its header and its body) within the deadline from its
// first byte, or it is refused and the connection closed.
constexpr int request_deadline_seconds = 3;
// A connection with no request under way is closed after this.
constexpr int idle_seconds = 5;
// An answer is taken by the client within this, or the connection is closed.
constexpr int write_deadline_seconds = 10;
// A header's request line and fields, in bytes, and its number of fields.
constexpr std::size_t max_header = 16 * 1024;
constexpr std::size_t max_fields = 100;
// The connections held at once; one more is answered 503 and closed.
constexpr int max_connections = 256;
constexpr int listen_backlog = 512;
constexpr int max_requests_per_connection = 1000;
// After an answer that closes the connection, what the client still sends
// is read and dropped for this long (so that the answer is not lost to a
// reset), no more.
constexpr int linger_seconds = 1;

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

struct address_kind {
  bool valid = false, v6 = false, loopback = false, any = false;
  // The address as IPv6 bytes (an IPv4 address as its IPv4-mapped form),
  // so that spellings of one address compare equal.
  in6_addr bytes{};
};

address_kind kind_of(const std::string& address) {
  address_kind k;
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    k.valid = true;
    k.bytes.s6_addr[10] = k.bytes.s6_addr[11] = 0xff;
    std::memcpy(&k.bytes.s6_addr[12], &v4, 4);
  } else if (inet_pton(AF_INET6, address.c_str(), &k.bytes) == 1) {
    k.valid = k.v6 = true;
  } else {
    // The shorthands the C library's resolver takes for an IPv4 address
    // ("0", "127.1"): not taken, but a spelling of every address is named so.
    k.any = inet_aton(address.c_str(), &v4) == 1 && v4.s_addr == 0;
    return k;
  }
  const in6_addr& a = k.bytes;
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    // An IPv4 address, or one written as IPv6 (::ffff:127.0.0.1): what it
    // reaches is the IPv4 address's.
    k.loopback = a.s6_addr[12] == 127;
    k.any = a.s6_addr[12] == 0 && a.s6_addr[13] == 0 && a.s6_addr[14] == 0 && a.s6_addr[15] == 0;
  } else {
    k.loopback = IN6_IS_ADDR_LOOPBACK(&a);
    k.any = IN6_IS_ADDR_UNSPECIFIED(&a);
  }
  return k;
}

// Whether a Host header names the address served at its port (or, for a
// loopback address, localhost at the port): the address in any spelling.
bool host_is_served(const std::string& given, const address_kind& served, const std::string& port) {
  std::string address, at;
  if (!given.empty() && given[0] == '[') {
    const std::size_t end = given.find(']');
    if (end == std::string::npos || given.compare(end + 1, 1, ":") != 0) return false;
    address = given.substr(1, end - 1);
    at = given.substr(end + 2);
  } else {
    const std::size_t colon = given.find(':');
    if (colon == std::string::npos || given.find(':', colon + 1) != std::string::npos) return false;
    address = given.substr(0, colon);
    at = given.substr(colon + 1);
  }
  if (at != port) return false;
  if (served.loopback && lower(address) == "localhost") return true;
  const address_kind k = kind_of(address);
  return k.valid && (given[0] == '[') == k.v6 && std::memcmp(&k.bytes, &served.bytes, sizeof k.bytes) == 0;
}

// The path of a request's target: the query left off, %XX decoded.
std::string path_of(beast::string_view target) {
  const std::string t(target.substr(0, target.find('?')));
  std::string path;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '%' && i + 2 < t.size() && std::isxdigit(static_cast<unsigned char>(t[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(t[i + 2]))) {
      path += static_cast<char>(std::stoi(t.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += t[i];
    }
  }
  return path;
}

std::string why_unreadable() {
  return "Error: the request could not be read: it is malformed, or it did not arrive whole within " +
         std::to_string(request_deadline_seconds) + " s";
}

std::string why_too_large() {
  return "Error: the request is larger than " + std::to_string(max_request_body) + " bytes, the most taken";
}

// The server as every connection sees it.
struct site {
  const explorer& x;
  address_kind served;
  std::string host;  // as the banner writes it: 127.0.0.1, [::1]
  std::string port;
  asio::thread_pool* pool = nullptr;
  std::atomic<int> connections{0};
};

http::response<http::string_body> answer(const reply& r, bool head) {
  http::response<http::string_body> res{static_cast<http::status>(r.status), 11};
  res.set("Cache-Control", "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.set("X-Frame-Options", "DENY");
  // Nothing from elsewhere: the page's script and style are its own.
  res.set("Content-Security-Policy",
          "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
          "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  res.set(http::field::content_type, r.content_type);
  if (!r.download.empty())
    res.set(http::field::content_disposition, "attachment; filename=\"" + r.download + "\"");
  res.content_length(r.body.size());
  if (!head) res.body() = r.body;
  return res;
}

// The answer to a request read whole: the page, or a handler's.
reply handle(const explorer& x, http::verb method, const std::string& method_name, const std::string& path,
             const std::string& body) {
  try {
    if (path == "/" && (method == http::verb::get || method == http::verb::head)) return page(x);
    if (method == http::verb::post) {
      if (path == "/api/evaluate") return evaluate(x, body);
      if (path == "/api/chart") return chart(x, body);
      if (path == "/api/report") return report(x, body);
      if (path == "/api/working-directory") return working_directory(x, body);
    }
  } catch (const std::exception& e) {
    return refusal(500, std::string("Internal error: ") + e.what());
  } catch (...) {
    return refusal(500, "Internal error: unknown");
  }
  if (path.rfind("/api/", 0) == 0 && method != http::verb::post)
    return refusal(404,
                   "Error: " + method_name + " is not taken at " + path + ": it takes POST with a JSON body");
  return refusal(404, "Error: there is nothing at " + path + "; the explorer's page is at /");
}

class connection : public std::enable_shared_from_this<connection> {
 public:
  connection(tcp::socket socket, site& s)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), site_(s), buffer_(2 * max_header) {
    ++site_.connections;
  }
  ~connection() { --site_.connections; }

  void start() { await_request(); }

 private:
  // Each step's deadline: when it passes, the operation under way is
  // cancelled (the socket stays open, so that a refusal can still be
  // written), and its handler sees timed_out_.
  void deadline(int seconds) {
    timed_out_ = false;
    const unsigned generation = ++generation_;
    timer_.expires_after(std::chrono::seconds(seconds));
    timer_.async_wait([weak = weak_from_this(), generation](error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->generation_ != generation) return;
      self->timed_out_ = true;
      error_code ignored;
      self->socket_.cancel(ignored);
    });
  }

  // No request under way: the idle limit, until a first byte comes.
  void await_request() {
    if (buffer_.size() > 0) return read_header();
    deadline(idle_seconds);
    socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, std::size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      self->read_header();
    });
  }

  // From the first byte on, the whole request (header and body) has the
  // one deadline: each byte that comes does not extend it.
  void read_header() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(max_header));
    parser_->body_limit(max_request_body);
    deadline(request_deadline_seconds);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              if (ec) return self->unreadable(ec);
                              self->route();
                            });
  }

  void unreadable(error_code ec) {
    if (ec == http::error::body_limit) return refuse(refusal(413, why_too_large()));
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      // The request line alone beyond the bound is an address too long
      // (the parser takes the request line before the fields).
      if (parser_->get().target().empty()) return refuse(refusal(414, "Error: the address is too long"));
      return refuse(refusal(431, "Error: the request's header is larger than " + std::to_string(max_header) +
                                     " bytes, the most taken"));
    }
    if (timed_out_ || (ec != http::error::end_of_stream &&
                       ec.category() == http::make_error_code(http::error::bad_method).category()))
      return refuse(refusal(400, why_unreadable()));
    close();  // the client went away, or its connection failed
  }

  void route() {
    const auto& req = parser_->get();
    if (static_cast<std::size_t>(std::distance(req.begin(), req.end())) > max_fields)
      return refuse(refusal(431, "Error: the request has more than " + std::to_string(max_fields) +
                                     " header fields, the most taken"));
    // A refusal here comes before the body is read: the connection closes,
    // so that no unread body is taken for the next request.
    const std::string given(req[http::field::host]);
    if (req.count(http::field::host) != 1 || !host_is_served(given, site_.served, site_.port))
      return refuse(refusal(403, "Error: the request was sent to \"" + given + "\"; this explorer serves " +
                                     site_.host + ":" + site_.port + " only"));
    path_ = path_of(req.target());
    if (req.method() == http::verb::post && path_.rfind("/api/", 0) == 0 &&
        lower(std::string(req[http::field::content_type])).rfind("application/json", 0) != 0)
      return refuse(refusal(415, "Error: the request's body must be JSON (Content-Type: application/json)"));
    if (lower(std::string(req[http::field::expect])) == "100-continue") {
      auto go_on = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      return asio::async_write(socket_, asio::buffer(*go_on),
                               [self = shared_from_this(), go_on](error_code ec, std::size_t) {
                                 if (ec) return self->close();
                                 self->read_body();
                               });
    }
    read_body();
  }

  void read_body() {
    http::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->unreadable(ec);
      self->evaluate();
    });
  }

  // The request whole: its answer is made on the pool, and written from
  // the loop.
  void evaluate() {
    ++generation_;
    timer_.cancel();
    auto req = parser_->release();
    const bool keep = req.keep_alive() && ++served_ < max_requests_per_connection;
    const bool head = req.method() == http::verb::head;
    asio::post(*site_.pool,
               [self = shared_from_this(), method = req.method(), name = std::string(req.method_string()),
                body = std::move(req.body()), keep, head] {
                 auto res = std::make_shared<http::response<http::string_body>>(
                     answer(handle(self->site_.x, method, name, self->path_, body), head));
                 asio::post(self->socket_.get_executor(), [self, res, keep] { self->write(res, keep); });
               });
  }

  void refuse(const reply& r) {
    write(std::make_shared<http::response<http::string_body>>(answer(r, false)), false);
  }

  void write(std::shared_ptr<http::response<http::string_body>> res, bool keep) {
    res->keep_alive(keep);
    deadline(write_deadline_seconds);
    http::async_write(socket_, *res, [self = shared_from_this(), res, keep](error_code ec, std::size_t) {
      if (ec) return self->close();
      if (!keep) return self->linger();
      self->await_request();
    });
  }

  // The answer sent, the server's side closed: what the client still sends
  // (a body refused unread, say) is dropped as it comes, for a while.
  void linger() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    deadline(linger_seconds);
    drop();
  }

  void drop() {
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->close();
      self->drop();
    });
  }

  void close() {
    error_code ignored;
    ++generation_;
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  unsigned generation_ = 0;
  bool timed_out_ = false;
  site& site_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string path_;
  int served_ = 0;
};

void accept(tcp::acceptor& acceptor, site& s, asio::steady_timer& pause) {
  acceptor.async_accept([&acceptor, &s, &pause](error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, say: try again shortly rather than at once.
      pause.expires_after(std::chrono::milliseconds(50));
      pause.async_wait([&acceptor, &s, &pause](error_code e) {
        if (!e) accept(acceptor, s, pause);
      });
      return;
    }
    if (s.connections >= max_connections) {
      // Refused at once, without a word read: the socket's buffer takes
      // this short answer whole.
      auto res = answer(refusal(503, "Error: the explorer holds " + std::to_string(max_connections) +
                                         " connections, the most it takes; try again when one has closed"),
                        false);
      res.keep_alive(false);
      error_code ignored;
      socket.non_blocking(true, ignored);
      http::write(socket, res, ignored);
      socket.shutdown(tcp::socket::shutdown_send, ignored);
      socket.close(ignored);
    } else {
      error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<connection>(std::move(socket), s)->start();
    }
    accept(acceptor, s, pause);
  });
}

}  // namespace

int serve(const serve_options& o) {
  const address_kind kind = kind_of(o.address);
  if (kind.any) {
    std::cerr << "Error: --listen " << o.address
              << " is every address of this machine; name the one address clients will use, so that the "
                 "explorer can tell requests sent to it from others\n";
    return 1;
  }
  if (!kind.valid) {
    std::cerr << "Error: --listen takes an IP address (such as 127.0.0.1 or ::1), not \"" << o.address
              << "\"\n";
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

  // The connections refer to the site, the evaluations to the loop: the
  // site outlives the loop, the loop the pool.
  site s{x, kind, {}, {}};
  asio::io_context loop(1);
  tcp::acceptor acceptor(loop);
  const tcp::endpoint at(asio::ip::make_address(o.address), static_cast<unsigned short>(std::max(o.port, 0)));
  error_code ec;
  acceptor.open(at.protocol(), ec);
  // Not SO_REUSEPORT, with which a second server could take the same port
  // and half of the requests. An IPv6 socket takes an IPv4-mapped address.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec && kind.v6) acceptor.set_option(asio::ip::v6_only(false), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(listen_backlog, ec);
  if (ec) {
    std::cerr << "Error: cannot listen on " << o.address << " port "
              << (o.port > 0 ? std::to_string(o.port) : "(any)") << ": " << std::strerror(ec.value()) << "\n";
    return 1;
  }
  const int port = acceptor.local_endpoint().port();
  const std::string host = kind.v6 ? "[" + o.address + "]" : o.address;

  s.host = host;
  s.port = std::to_string(port);
  // The evaluations' threads: at least 16, two a core.
  std::optional<asio::thread_pool> pool;
  pool.emplace(std::max(16u, 2 * std::thread::hardware_concurrency()));
  s.pool = &*pool;
  asio::steady_timer pause(loop);
  accept(acceptor, s, pause);

  std::atomic<int> stopped_by{0};
  std::thread waiter([&] {
    int sig = 0;
    while (sigwait(&stops, &sig) != 0) {
    }
    stopped_by = sig;
    loop.stop();
  });

  const std::string where = o.directory == "." ? "the current directory" : o.directory;
  std::cout << "tidra-explain: the season of " << where << " at http://" << host << ":" << port
            << "/ (Ctrl-C stops it)" << std::endl;
  bool ran = true;
  try {
    loop.run();
  } catch (const std::exception& e) {
    ran = false;
    std::cerr << "Error: the explorer stopped serving: " << e.what() << "\n";
  }
  if (!ran) {
    // Let the waiter go too.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    pool->stop();
    pool.reset();
    return 1;
  }
  waiter.join();
  const std::string stopped =
      std::string("tidra-explain: stopped (") + (stopped_by == SIGINT ? "SIGINT" : "SIGTERM") + ")\n";

  // The evaluations under way are let finish if they do so at once; one
  // that takes longer (a large report, say) is not waited for: nothing is
  // written by them, so the run may end without them.
  pool->stop();
  std::mutex m;
  std::condition_variable finished;
  bool joined = false;
  std::thread joiner([&] {
    pool->join();
    std::lock_guard<std::mutex> lock(m);
    joined = true;
    finished.notify_one();
  });
  {
    std::unique_lock<std::mutex> lock(m);
    if (!finished.wait_for(lock, std::chrono::milliseconds(300), [&] { return joined; })) {
      lock.unlock();
      std::cerr << stopped << std::flush;
      std::cout << std::flush;
      std::_Exit(0);
    }
  }
  joiner.join();
  pool.reset();
  std::cerr << stopped;
  return 0;
}

}  // namespace explain
