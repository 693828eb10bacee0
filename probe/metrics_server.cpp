#include "metrics_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "exposition.h"

namespace probe {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kWorkers = 4;
// A request or a response that makes no progress for this long ends its connection.
constexpr auto kIoTimeout = 2s;
// A connection is accepted once its request has begun to arrive, or after this many seconds.
constexpr int kDeferAcceptS = 5;
constexpr std::size_t kMaxBody = 1024;
// Connections the kernel keeps for accepting, and those deferred until their request begins.
constexpr int kBacklog = 128;
constexpr const char* kPath = "/metrics";

void nameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

// The library's pool with its threads named, so that their CPU time can be told apart.
class NamedPool : public httplib::TaskQueue {
  public:
    explicit NamedPool(std::size_t threads) : pool_(threads) {}
    void enqueue(std::function<void()> fn) override {
        pool_.enqueue([fn = std::move(fn)] {
            nameThread("http-worker");
            fn();
        });
    }
    void shutdown() override { pool_.shutdown(); }

  private:
    httplib::ThreadPool pool_;
};

}  // namespace

struct MetricsServer::Impl {
    httplib::Server http;
    std::function<std::string()> render;
    int listenFd = -1;
    std::jthread acceptTask;
};

MetricsServer::MetricsServer(std::function<std::string()> render)
    : impl_(std::make_unique<Impl>()) {
    impl_->render = std::move(render);
    auto& http = impl_->http;
    http.new_task_queue = [] { return new NamedPool(kWorkers); };
    // In place of the library's own options, whose SO_REUSEPORT would let a second probe share
    // the port silently. Once accepted, a connection has a worker for a moment only (10 ms) to
    // start its request; the deferred accept hands over connections whose request has begun,
    // so that connections that send nothing cannot hold the workers.
    http.set_socket_options([impl = impl_.get()](int fd) {
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &kDeferAcceptS, sizeof kDeferAcceptS);
        impl->listenFd = fd;
    });
    http.set_keep_alive_max_count(1);
    http.set_keep_alive_timeout(0);
    http.set_read_timeout(kIoTimeout);
    http.set_write_timeout(kIoTimeout);
    http.set_payload_max_length(kMaxBody);
    // Before the body is read and before any route: one path, two methods.
    http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD") {
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
            res.set_content("Only GET and HEAD are served.\n", "text/plain; charset=utf-8");
        } else if (req.path != kPath) {
            res.status = 404;
            res.set_content("Metrics are at /metrics.\n", "text/plain; charset=utf-8");
        } else {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    http.Get(kPath, [impl = impl_.get()](const httplib::Request&, httplib::Response& res) {
        res.set_content(impl->render(), std::string(Exposition::kContentType));
    });
}

MetricsServer::~MetricsServer() { Stop(); }

std::string MetricsServer::Bind(const ListenAddress& at) {
    errno = 0;
    if (impl_->http.bind_to_port(at.host, at.port)) {
        // The library listens with a backlog of 5, which a burst of connections overflows: the
        // kernel then drops their SYNs and the clients try again seconds later. Listening
        // again on the bound socket raises the backlog.
        listen(impl_->listenFd, kBacklog);
        return {};
    }
    const int err = errno;
    return "cannot listen on " + at.Text() + ": " +
           (err != 0 ? std::strerror(err) : "the address cannot be bound");
}

void MetricsServer::Start() {
    auto& http = impl_->http;
    impl_->acceptTask = std::jthread([&http] {
        nameThread("http-accept");
        http.listen_after_bind();
    });
    // Stopping has no effect on a server that is not running yet.
    while (!http.is_running()) std::this_thread::sleep_for(1ms);
}

void MetricsServer::Stop() {
    if (!impl_->acceptTask.joinable()) return;
    impl_->http.stop();
    impl_->acceptTask.join();
}

}  // namespace probe
