#include "mcp/http_transport.h"

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

#include "mcp/bearer_token.h"
#include "mcp/http_revision.h"
#include "server/json_writer.h"

namespace deskhand::mcp {

using json = nlohmann::json;

namespace {

constexpr int kParseError = -32700, kInvalidRequest = -32600, kMethodNotFound = -32601, kInvalidParams = -32602,
              kHeaderMismatch = -32020;
// While a streamed call runs, a comment now and then keeps proxies from
// taking the quiet stream for a dead one.
constexpr auto kStreamKeepAlive = std::chrono::seconds(15);

std::string trimmed(std::string value) {
  auto first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  auto last = value.find_last_not_of(" \t");
  return value.substr(first, last - first + 1);
}

// A refusal's body: a JSON-RPC error without an id, as the transport's
// rules have it.
void refuse(httplib::Response& res, int status, int code, std::string_view message) {
  std::string body = R"({"jsonrpc":"2.0","id":null,"error":{"code":)";
  body.append(std::to_string(code));
  body.append(R"(,"message":)");
  appendJsonString(message, body);
  body.append("}}");
  res.status = status;
  res.set_content(body, "application/json");
}

// A Content-Length header's value; one beyond any size when it is no number.
std::uint64_t declaredLength(const std::string& text) {
  std::uint64_t n = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) return UINT64_MAX;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// What routing needs of a body, read apart from the server's own reading
// of it (which answers its faults).
struct BodyFacts {
  bool json = false;
  bool object = false;
  bool request = false;  // an object with an id and a method
  std::string method;
  std::optional<std::string> name;  // params.name, or params.uri
  bool progress = false;            // params._meta.progressToken
  // The version a request of the stateless revision carries itself
  // (params._meta's).
  std::optional<std::string> metaVersion;
};

BodyFacts readFacts(const std::string& body) {
  BodyFacts facts;
  json value = json::parse(body, nullptr, false);
  if (value.is_discarded()) return facts;
  facts.json = true;
  if (!value.is_object()) return facts;
  facts.object = true;
  auto method = value.find("method");
  if (method != value.end() && method->is_string()) facts.method = method->get<std::string>();
  facts.request = value.contains("id") && !facts.method.empty();
  auto params = value.find("params");
  if (params == value.end() || !params->is_object()) return facts;
  for (const char* key : {"name", "uri"})
    if (auto v = params->find(key); v != params->end() && v->is_string()) {
      facts.name = v->get<std::string>();
      break;
    }
  if (auto meta = params->find("_meta"); meta != params->end() && meta->is_object()) {
    facts.progress = meta->contains("progressToken");
    if (auto v = meta->find("io.modelcontextprotocol/protocolVersion"); v != meta->end() && v->is_string())
      facts.metaVersion = v->get<std::string>();
  }
  return facts;
}

// Where an exchange's answer is awaited.
struct Pending {
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;
  std::optional<std::string> answer;
  int error = 0;

  // The answer's way back; it holds the place, which the waiter may let go
  // of the moment it has been told.
  static McpServer::Answer receiver(const std::shared_ptr<Pending>& pending) {
    return [pending](std::optional<std::string> a, int code) {
      std::lock_guard lock(pending->mutex);
      pending->answer = std::move(a);
      pending->error = code;
      pending->answered = true;
      pending->done.notify_all();
    };
  }
  void wait() {
    std::unique_lock lock(mutex);
    done.wait(lock, [this] { return answered; });
  }
};

// The stateless revision answers its faults with the HTTP status that goes
// with them.
int statelessStatus(int code) {
  if (code == 0) return 200;
  if (code == kMethodNotFound) return 404;
  if (code == kParseError || code == kInvalidRequest || code == kInvalidParams || (code <= -32000 && code >= -32099))
    return 400;
  return 500;
}

}  // namespace

class HttpTransport::Router : public httplib::Server {
 public:
  explicit Router(HttpTransport& transport) : t_(transport) {
    set_payload_max_length(t_.options_.maxBody);
    // What the answers' Keep-Alive header says: the connections' own bound,
    // and no count (HttpConnections serves a connection's requests until
    // it idles).
    set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(t_.options_.limits.idle).count());
    set_keep_alive_max_count(1000000);
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return admit(req, res); });
    Post(t_.options_.path, [this](const httplib::Request& req, httplib::Response& res) { post(req, res); });
    Get(t_.options_.path, [](const httplib::Request&, httplib::Response& res) {
      // No messages of the server's own to send: no stream to listen on.
      res.set_header("Allow", "POST, DELETE");
      res.status = 405;
    });
    Delete(t_.options_.path, [this](const httplib::Request& req, httplib::Response& res) { remove(req, res); });
  }

  // The library streams a body only while it has a listening socket of its
  // own (it takes none for the end of serving): it is given the transport's.
  void listening(int fd) { svr_sock_ = fd; }

  bool serveOne(httplib::Stream& stream, bool& closed) {
    return process_request(stream, false, closed, [this, &closed](httplib::Request& req) {
      // Answers are never compressed: they are mostly JPEG already, and
      // compressing would cost more time than the loopback saves.
      req.headers.erase("Accept-Encoding");
      // The verdict on the headers alone, before the body is read; a
      // request refused here ends its connection (its body unread).
      req.headers.erase(kRefusal);
      if (auto status = refusal(req)) {
        closed = true;
        req.set_header("Connection", "close");
        req.set_header(kRefusal, std::to_string(*status));
      }
    });
  }

 private:
  // Set by serveOne on a request refused unread: why.
  static constexpr const char* kRefusal = "X-Deskhand-Refused";
  enum Refusal { kForeignHost = 1, kForeignOrigin, kNoToken, kTooLarge };

  // The host, the origin, the token, the length.
  std::optional<int> refusal(const httplib::Request& req) const {
    if (!t_.hosts_->hostAllowed(req.get_header_value("Host"))) return kForeignHost;
    if (!t_.hosts_->originAllowed(req.get_header_value("Origin"))) return kForeignOrigin;
    if (t_.options_.token && !bearerMatches(req.get_header_value("Authorization"), *t_.options_.token))
      return kNoToken;
    if (req.has_header("Content-Length") && declaredLength(req.get_header_value("Content-Length")) > t_.options_.maxBody)
      return kTooLarge;
    return std::nullopt;
  }

  HandlerResponse admit(const httplib::Request& req, httplib::Response& res) {
    if (req.has_header(kRefusal)) {
      switch (std::stoi(req.get_header_value(kRefusal))) {
        case kForeignHost:
          refuse(res, 403, kInvalidRequest, "Forbidden: the Host header does not name this server");
          break;
        case kForeignOrigin:
          refuse(res, 403, kInvalidRequest, "Forbidden: requests from that origin are not taken");
          break;
        case kNoToken:
          res.set_header("WWW-Authenticate", "Bearer realm=\"deskhand\"");
          refuse(res, 401, kInvalidRequest, "Unauthorized: a bearer token is required");
          break;
        default:
          refuse(res, 413, kInvalidRequest,
                 "Payload Too Large: a body is at most " + std::to_string(t_.options_.maxBody) + " bytes");
      }
      return HandlerResponse::Handled;
    }
    if (req.path != t_.options_.path) {
      refuse(res, 404, kInvalidRequest, "Not Found: the endpoint is " + t_.options_.path);
      return HandlerResponse::Handled;
    }
    return HandlerResponse::Unhandled;
  }

  void post(const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Content-Type").find("application/json") == std::string::npos)
      return refuse(res, 415, kInvalidRequest, "Unsupported Media Type: the body must be application/json");
    const std::string accept = req.get_header_value("Accept");
    const bool acceptsStream = accept.empty() || accept.find("text/event-stream") != std::string::npos;
    if (!accept.empty() && accept.find("application/json") == std::string::npos &&
        accept.find("*/*") == std::string::npos && accept.find("application/*") == std::string::npos && !acceptsStream)
      return refuse(res, 406, kInvalidRequest, "Not Acceptable: answers are application/json or text/event-stream");
    const std::string version = trimmed(req.get_header_value("MCP-Protocol-Version"));
    const BodyFacts facts = readFacts(req.body);
    if (!facts.json) return refuse(res, 400, kParseError, "Parse error");
    // A request that carries its version itself is the stateless
    // revision's, whichever version it names (the server answers one it
    // does not speak); the header must say the same.
    if (facts.metaVersion && version != *facts.metaVersion)
      return refuse(res, 400, kHeaderMismatch,
                    "Header mismatch: MCP-Protocol-Version is not the request's _meta protocolVersion " +
                        *facts.metaVersion);
    const bool stateless = facts.metaVersion || statelessRevision(version);
    if (!stateless && !version.empty() && !knownRevision(version))
      return refuse(res, 400, kInvalidRequest, "Bad Request: unsupported MCP-Protocol-Version " + version);

    HttpSessions::Lease session;
    bool opening = false;
    const std::string sessionId = trimmed(req.get_header_value("Mcp-Session-Id"));
    if (stateless) {
      if (auto fault = headerMismatch(req, facts))
        return refuse(res, 400, kHeaderMismatch, "Header mismatch: " + *fault);
      session = t_.stateless_;
    } else if (facts.object && facts.method == "initialize" && sessionId.empty()) {
      session = t_.sessions_.open();
      if (!session)
        return refuse(res, 503, kInvalidRequest, "Service Unavailable: every session has a request under way");
      opening = true;
    } else if (sessionId.empty()) {
      return refuse(res, 400, kInvalidRequest, "Bad Request: the Mcp-Session-Id header is required");
    } else if (!(session = t_.sessions_.find(sessionId))) {
      return refuse(res, 404, kInvalidRequest, "Not Found: no session " + sessionId);
    }

    auto pending = std::make_shared<Pending>();
    session->server->serveExchange(req.body, Pending::receiver(pending));
    if (facts.request && facts.progress && acceptsStream && !opening) return stream(res, std::move(session), pending);

    pending->wait();
    if (opening && pending->answer && pending->error == 0) {
      t_.sessions_.admit(session);
      res.set_header("Mcp-Session-Id", session->id);
    }
    if (!pending->answer) {
      res.status = 202;  // notifications and responses alone, or a call cancelled
      return;
    }
    res.status = stateless ? statelessStatus(pending->error) : 200;
    res.set_content(std::move(*pending->answer), "application/json");
  }

  // The answer as an event stream, for a call that reports progress. The
  // session is held until the call has ended, even when the client has
  // gone: its server is never destroyed under a call.
  void stream(httplib::Response& res, HttpSessions::Lease session, std::shared_ptr<Pending> pending) {
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [pending, session](std::size_t, httplib::DataSink& sink) {
          std::unique_lock lock(pending->mutex);
          while (!pending->done.wait_for(lock, kStreamKeepAlive, [&] { return pending->answered; })) {
            lock.unlock();
            static constexpr char kComment[] = ": waiting\n\n";
            if (!sink.write(kComment, sizeof kComment - 1)) return false;
            lock.lock();
          }
          if (pending->answer) {
            std::string event = "event: message\ndata: ";
            event.append(*pending->answer);
            event.append("\n\n");
            lock.unlock();
            if (!sink.write(event.data(), event.size())) return false;
          } else {
            lock.unlock();
          }
          sink.done();
          return true;
        },
        [pending](bool) { pending->wait(); });
  }

  void remove(const httplib::Request& req, httplib::Response& res) {
    const std::string sessionId = trimmed(req.get_header_value("Mcp-Session-Id"));
    if (sessionId.empty()) {
      res.set_header("Allow", "POST");
      return refuse(res, 405, kInvalidRequest, "Method Not Allowed: no session named");
    }
    if (!t_.sessions_.close(sessionId)) return refuse(res, 404, kInvalidRequest, "Not Found: no session " + sessionId);
    res.status = 204;
  }

  // The stateless revision's request headers must say what the body says:
  // `Mcp-Method` its method, `Mcp-Name` its params' name (or uri).
  static std::optional<std::string> headerMismatch(const httplib::Request& req, const BodyFacts& facts) {
    if (!facts.object || facts.method.empty()) return std::nullopt;
    if (!req.has_header("Mcp-Method")) return "the Mcp-Method header is required";
    if (trimmed(req.get_header_value("Mcp-Method")) != facts.method)
      return "Mcp-Method does not match the body's method " + facts.method;
    const bool named = facts.method == "tools/call" || facts.method == "prompts/get" ||
                       facts.method == "resources/read";
    if (!named || !facts.name) return std::nullopt;
    if (!req.has_header("Mcp-Name")) return "the Mcp-Name header is required";
    if (trimmed(req.get_header_value("Mcp-Name")) != *facts.name)
      return "Mcp-Name does not match the body's " + *facts.name;
    return std::nullopt;
  }

  HttpTransport& t_;
};

HttpTransport::HttpTransport(Context context, TaskPool& pool, HttpOptions options)
    : options_(std::move(options)),
      sessions_(context, pool, options_.maxSessions, std::chrono::minutes(60)),
      stateless_(sessions_.unlisted()),
      router_(std::make_unique<Router>(*this)),
      connections_(options_.limits, [this](httplib::Stream& s, bool& closed) { return serve(s, closed); }) {}

HttpTransport::~HttpTransport() { connections_.stop(); }

bool HttpTransport::listen(std::string& error) {
  if (!connections_.listen(options_.host, options_.port, error)) return false;
  if (!options_.token && !connections_.loopback()) {
    error = "serving without a token is allowed on a loopback address only";
    return false;
  }
  router_->listening(connections_.listener());
  hosts_ = std::make_unique<HostRules>(options_.host, connections_.port(), connections_.loopback(),
                                       options_.allowedHosts, options_.allowedOrigins);
  return true;
}

bool HttpTransport::serve(httplib::Stream& stream, bool& closed) { return router_->serveOne(stream, closed); }

}  // namespace deskhand::mcp
