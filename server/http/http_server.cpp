#include "server/http/http_server.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace quarrimo::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
class Session;
}

struct HttpServer::Shared {
    const Router& router;
    HttpLimits limits;
    bool stopping = false;
    std::shared_ptr<const StaticFiles> files;
    std::unordered_set<Session*> sessions;
    std::unordered_map<std::string, std::size_t> perAddress;  // open connections by caller
    Shared(const Router& r, HttpLimits l) : router(r), limits(l) {}
};

std::size_t connectionCeiling() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 100000;
    auto fds = static_cast<std::size_t>(lim.rlim_cur);
    std::size_t reserve = 64 + fds / 20;
    return fds > reserve + 16 ? fds - reserve : 16;
}

HttpLimits effectiveLimits(HttpLimits limits, std::size_t ceiling) {
    if (limits.maxConnections == 0) {
        limits.maxConnections = ceiling;
    } else if (limits.maxConnections > ceiling) {
        std::fprintf(stderr, "gameserver: max_connections %zu is above what the descriptor limit allows; using %zu\n",
                     limits.maxConnections, ceiling);
        limits.maxConnections = ceiling;
    }
    if (limits.maxConnectionsPerAddress == 0)
        limits.maxConnectionsPerAddress = std::clamp<std::size_t>(limits.maxConnections / 4, 8, 512);
    limits.maxConnectionsPerAddress = std::min(limits.maxConnectionsPerAddress, limits.maxConnections);
    return limits;
}

std::string describeRequest(const Request& request) {
    std::string line = request.method + " " + loggablePath(request.path);
    if (auto uid = request.queryValue("uid")) line += " uid=" + uid->substr(0, 20);
    return line;
}

namespace {

// What an idle connection reads into first: a whole poll or publish, most of the time.
constexpr std::size_t kFirstReadBytes = 1024;

// Whom a connection counts against: its address, or for IPv6 its /64 (one household or one
// machine has a whole /64 to pick from).
std::string callerKey(const asio::ip::address& address) {
    if (address.is_v6() && !address.to_v6().is_v4_mapped()) {
        auto bytes = address.to_v6().to_bytes();
        static const char* digits = "0123456789abcdef";
        std::string key;
        for (int i = 0; i < 8; ++i) {
            key += digits[bytes[i] >> 4];
            key += digits[bytes[i] & 15];
            if (i % 2 == 1) key += ':';
        }
        return key + ":/64";
    }
    if (address.is_v6()) return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

// How much of a request may wait unparsed at once.
std::size_t bufferCeiling(const HttpLimits& limits) { return limits.maxHeaderBytes + 4096; }

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::string callerKey, std::shared_ptr<HttpServer::Shared> shared)
        : stream_(std::move(socket)), shared_(std::move(shared)), key_(std::move(callerKey)) {
        shared_->sessions.insert(this);
        ++shared_->perAddress[key_];
        beast::error_code ec;
        auto ep = stream_.socket().remote_endpoint(ec);
        if (!ec) remote_ = ep.address().to_string();
    }
    ~Session() {
        shared_->sessions.erase(this);
        auto it = shared_->perAddress.find(key_);
        if (it != shared_->perAddress.end() && --it->second == 0) shared_->perAddress.erase(it);
    }

    const std::string& key() const { return key_; }
    // Waiting for (or in the middle of) a request, so closing it loses no reply.
    bool reading() const { return state_ == State::Reading && !closed_; }

    void start() { read(); }

    // Closes the connection if it is waiting for a request; one that owes a reply finishes it.
    void stopIfIdle() {
        if (state_ == State::Reading) {
            beast::error_code ec;
            stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
            stream_.socket().close(ec);
        }
    }

    // True when the connection has waited for a request longer than `idle`.
    bool idleLongerThan(std::chrono::steady_clock::duration idle) const {
        return state_ == State::Reading && waiting_ &&
               std::chrono::steady_clock::now() - idleSince_ > idle;
    }

    void closeNow() { close(); }

private:
    enum class State { Reading, Handling, Writing };

    // Waits for the next request without holding a parser or a buffer: most connections
    // spend most of their life here, and there are thousands of them.
    void read() {
        state_ = State::Reading;
        if (buffer_.size() > 0) return parse();
        waiting_ = true;
        idleSince_ = std::chrono::steady_clock::now();
        // A read at once rather than a wait for readiness: Asio tries a read straight away and
        // needs no epoll_ctl for it, where a wait costs one on every request. The buffer is
        // small, so idle connections stay light; a longer request is read on by feed().
        stream_.socket().async_read_some(buffer_.prepare(kFirstReadBytes),
                                         [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                             self->waiting_ = false;
                                             self->buffer_.commit(n);
                                             if (ec) return self->close();
                                             self->parse();
                                         });
    }

    void parse() {
        parser_ = std::make_unique<http::request_parser<http::string_body>>();
        parser_->body_limit(shared_->limits.maxBodyBytes);
        parser_->header_limit(static_cast<std::uint32_t>(shared_->limits.maxHeaderBytes));
        parser_->eager(true);
        stream_.expires_after(std::chrono::seconds(30));  // to finish a request once it began
        feed();
    }

    // Our own read loop rather than http::async_read: what waits unparsed has a ceiling (Beast
    // bounds the headers and the body but not a chunk's extensions nor the trailer), and a
    // parser that throws (its field store does on a field over 64 KB) is answered like any
    // other bad request instead of unwinding the event loop.
    void feed() {
        while (true) {
            beast::error_code ec = http::error::need_more;
            if (buffer_.size() > 0) {
                try {
                    buffer_.consume(parser_->put(buffer_.data(), ec));
                } catch (const std::exception&) {
                    return refuse(400, "malformed HTTP request");
                }
            }
            if (ec == http::error::need_more) break;
            if (ec) return refuse(ec);
            if (parser_->is_done()) return onRequest();
        }
        std::size_t room = bufferCeiling(shared_->limits) - std::min(buffer_.size(), bufferCeiling(shared_->limits));
        if (room == 0) return refuse(431, "request header fields too large");
        stream_.async_read_some(buffer_.prepare(std::min<std::size_t>(room, 65536)),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->buffer_.commit(n);
                                    if (ec) return self->close();  // gone, timed out or reset
                                    self->feed();
                                });
    }

    void refuse(beast::error_code ec) {
        if (ec == http::error::body_limit) return refuse(413, "request too large");
        if (ec == http::error::header_limit) return refuse(431, "request header fields too large");
        refuse(400, "malformed HTTP request");
    }

    // Not a request we can read: answer once and close.
    void refuse(int status, const char* why) {
        keepAlive_ = false;
        parser_.reset();
        buffer_.clear();
        stream_.expires_never();
        writeReply(errorReply(status, why), static_cast<http::status>(status));
    }

    void onRequest() {
        auto message = parser_->release();
        parser_.reset();
        // Thousands of connections sit idle between polls: keep no buffer larger than needed.
        if (buffer_.size() == 0) buffer_.shrink_to_fit();
        keepAlive_ = message.keep_alive() && !shared_->stopping;
        version_ = message.version();

        request_ = Request{};
        request_.method = std::string(message.method_string());
        request_.body = std::move(message.body());
        request_.remote = remote_;
        request_.caller = key_;
        if (auto ct = message.find(http::field::content_type); ct != message.end())
            request_.contentType = std::string(ct->value());
        started_ = std::chrono::steady_clock::now();

        state_ = State::Handling;
        stream_.expires_never();
        auto target = message.target();
        if (!parseTarget(std::string_view(target.data(), target.size()), request_)) {
            respond(errorReply(400, "malformed request path or query"));
            return;
        }
        if (shared_->limits.logRequests) logLine_ = describeRequest(request_);
        if (shared_->files && request_.method == "GET") {
            auto inm = message.find(http::field::if_none_match);
            auto file = shared_->files->find(
                request_.segments, inm == message.end() ? std::string_view()
                                                       : std::string_view(inm->value().data(), inm->value().size()));
            if (file) {
                writeFile(std::move(*file));
                return;
            }
        }
        // The handler may answer later (a long poll); the reply keeps the session alive.
        auto self = shared_from_this();
        auto answered = std::make_shared<bool>(false);
        shared_->router.dispatch(request_, [self, answered](Reply reply) {
            if (*answered) return;  // exactly once, whatever a handler does
            *answered = true;
            self->respond(std::move(reply));
        });
        // A held poll keeps its connection; it need not keep the request's texts too.
        if (!*answered) request_ = Request{};
    }

    void respond(Reply reply) {
        if (!reply.is_object() || !reply.contains("status"))
            reply = errorReply(500, "internal error: reply without status");
        if (shared_->limits.logRequests) {
            auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                 started_).count();
            std::fprintf(stderr, "%s %s -> %s (%.1f ms)\n", remote_.c_str(), logLine_.c_str(),
                         reply["status"].dump().c_str(), ms);
        }
        writeReply(reply, http::status::ok);
    }

    void writeReply(const Reply& reply, http::status status) {
        if (shared_->stopping) keepAlive_ = false;
        state_ = State::Writing;
        response_ = std::make_unique<http::response<http::string_body>>();
        response_->result(status);
        response_->version(version_);
        response_->set(http::field::server, "gameserver");
        response_->set(http::field::content_type, "application/json");
        response_->set(http::field::cache_control, "no-store");
        response_->keep_alive(keepAlive_);
        if (auto retry = reply.find("retry_after"); retry != reply.end() && retry->is_number_integer())
            response_->set(http::field::retry_after, std::to_string(retry->get<std::int64_t>()));
        if (auto raw = reply.find(kRawBody); raw != reply.end() && raw->is_string())
            response_->body() = raw->get_ref<const std::string&>();
        else
            response_->body() = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        response_->prepare_payload();
        stream_.expires_after(std::chrono::seconds(30));
        http::async_write(stream_, *response_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->onWrite(ec);
                          });
    }

    void writeFile(StaticFile file) {
        if (shared_->limits.logRequests)
            std::fprintf(stderr, "%s %s -> file %d\n", remote_.c_str(), logLine_.c_str(), file.status);
        if (shared_->stopping) keepAlive_ = false;
        state_ = State::Writing;
        response_ = std::make_unique<http::response<http::string_body>>();
        response_->result(static_cast<unsigned>(file.status));
        response_->version(version_);
        response_->set(http::field::server, "gameserver");
        if (file.status != 304) response_->set(http::field::content_type, file.contentType);
        response_->set(http::field::cache_control, file.cacheControl);
        response_->set(http::field::etag, file.etag);
        response_->set("X-Content-Type-Options", "nosniff");
        response_->keep_alive(keepAlive_);
        response_->body() = std::move(file.body);
        response_->prepare_payload();
        stream_.expires_after(std::chrono::seconds(60));
        http::async_write(stream_, *response_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->onWrite(ec);
                          });
    }

    void onWrite(beast::error_code ec) {
        response_.reset();
        request_ = Request{};
        if (ec || !keepAlive_ || shared_->stopping) {
            close();
            return;
        }
        read();
    }

    void close() {
        closed_ = true;
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    // Held only while a request is read or a reply written: idle connections stay small.
    std::unique_ptr<http::request_parser<http::string_body>> parser_;
    std::unique_ptr<http::response<http::string_body>> response_;
    std::shared_ptr<HttpServer::Shared> shared_;
    std::string key_;
    Request request_;
    std::string remote_;
    std::string logLine_;
    bool keepAlive_ = true;
    unsigned version_ = 11;
    State state_ = State::Reading;
    bool waiting_ = false;
    bool closed_ = false;
    std::chrono::steady_clock::time_point idleSince_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace

HttpServer::HttpServer(asio::io_context& io, const Router& router, HttpLimits limits)
    : io_(io), acceptor_(io), idleTimer_(io), acceptPause_(io),
      shared_(std::make_shared<Shared>(router, effectiveLimits(limits))) {}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::listen(const std::string& host, std::uint16_t port, std::string& error) {
    beast::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (ec) {
        error = "bad listen address " + host;
        return false;
    }
    tcp::endpoint endpoint(address, port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec && shared_->limits.reusePort)
        acceptor_.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    accept();
    sweepIdle();
    return true;
}

void HttpServer::sweepIdle() {
    auto every = std::chrono::milliseconds(std::max(50, shared_->limits.idleTimeoutMs / 4));
    idleTimer_.expires_after(every);
    idleTimer_.async_wait([this, shared = shared_](const boost::system::error_code& ec) {
        // `this` is safe: stop() and the destructor cancel the timer.
        if (ec || shared->stopping) return;
        auto idle = std::chrono::milliseconds(shared->limits.idleTimeoutMs);
        std::vector<Session*> idleOnes;
        for (auto* s : shared->sessions)
            if (s->idleLongerThan(idle)) idleOnes.push_back(s);
        for (auto* s : idleOnes) s->closeNow();
        sweepIdle();
    });
}

void HttpServer::serveFiles(std::shared_ptr<const StaticFiles> files) { shared_->files = std::move(files); }

std::uint16_t HttpServer::port() const {
    beast::error_code ec;
    auto ep = acceptor_.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void HttpServer::accept() {
    acceptor_.async_accept(io_, [this, shared = shared_](beast::error_code ec, tcp::socket socket) {
        // `this` is safe while the acceptor is open: stop() closes it before the server goes.
        if (ec == asio::error::operation_aborted || shared->stopping) return;
        if (ec) {
            // Out of descriptors or the like: try again shortly rather than spin.
            acceptPause_.expires_after(std::chrono::milliseconds(100));
            acceptPause_.async_wait([this, shared](const boost::system::error_code& e) {
                if (!e && !shared->stopping) accept();
            });
            return;
        }
        admit(std::move(socket));
        accept();
    });
}

void HttpServer::admit(tcp::socket socket) {
    auto& shared = *shared_;
    beast::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    if (ec) return;  // gone already
    std::string key = callerKey(remote.address());
    auto held = shared.perAddress.find(key);
    bool admitted = held == shared.perAddress.end() || held->second < shared.limits.maxConnectionsPerAddress;
    if (admitted && shared.sessions.size() >= shared.limits.maxConnections) admitted = makeRoomFor(key);
    if (!admitted) {
        socket.close(ec);
        return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    std::make_shared<Session>(std::move(socket), std::move(key), shared_)->start();
}

// All connections are taken: the caller holding the most gives up one that is only waiting,
// so that many callers holding connections open cannot shut a new one out.
bool HttpServer::makeRoomFor(const std::string& key) {
    auto& shared = *shared_;
    const std::pair<const std::string, std::size_t>* biggest = nullptr;
    for (const auto& entry : shared.perAddress)
        if (!biggest || entry.second > biggest->second) biggest = &entry;
    std::size_t mine = shared.perAddress.count(key) ? shared.perAddress.at(key) : 0;
    if (!biggest || biggest->second <= mine + 1) return false;
    for (auto* s : shared.sessions) {
        if (s->key() == biggest->first && s->reading()) {
            s->closeNow();
            return true;
        }
    }
    return false;
}

void HttpServer::stop() {
    if (shared_->stopping) return;
    shared_->stopping = true;
    idleTimer_.cancel();
    acceptPause_.cancel();
    beast::error_code ec;
    acceptor_.close(ec);
    // Copy first: closing a session may destroy it, which edits the set.
    std::vector<Session*> sessions(shared_->sessions.begin(), shared_->sessions.end());
    for (auto* s : sessions) s->stopIfIdle();
}

std::size_t HttpServer::connectionCount() const { return shared_->sessions.size(); }
const HttpLimits& HttpServer::limits() const { return shared_->limits; }

}  // namespace quarrimo::server
