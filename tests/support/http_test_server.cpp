/*
 * Runs an httplib server on a thread of its own and answers each request from the script stored
 * for its path. A request is first recorded, then matched to its next reply, which is sent whole
 * or left stalled. Handlers and the test run on different threads, so the scripts, counters,
 * records and stop flag share one mutex. Shutdown has to wake stalled replies before it joins the
 * server thread, or the join would wait for them.
 */
#include "tests/support/http_test_server.h"

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace hmor::test {

namespace {

char lf_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only, so the comparison does not depend on the locale.
bool lf_equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lf_lower(a[i]) != lf_lower(b[i])) return false;
    }
    return true;
}

HttpRequestRecord lf_record(const httplib::Request& request) {
    HttpRequestRecord record{request.method, request.path, request.body, {}, {}};
    for (const auto& [name, value] : request.headers) record.headers.emplace_back(name, value);
    for (const auto& [name, value] : request.params) record.params.emplace(name, value);
    return record;
}

}  // namespace

std::string HttpRequestRecord::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (lf_equalNoCase(key, name)) return value;
    }
    return {};
}

struct HttpTestServer::Impl {
    httplib::Server server;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, std::vector<HttpReply>> scripts;
    std::map<std::string, std::size_t> served;
    std::vector<HttpRequestRecord> requests;
    std::jthread thread;

    // Records the request before looking for a script, so requests answered with 404 show up in
    // requests() too. An empty script counts as none.
    std::optional<HttpReply> nextReply(const httplib::Request& request) {
        std::lock_guard lock(mutex);
        requests.push_back(lf_record(request));
        const auto script = scripts.find(request.path);
        if (script == scripts.end() || script->second.empty()) return std::nullopt;
        auto& count = served[request.path];
        // Stays on the last reply once the script is used up: with two replies, the counts 0, 1, 2
        // pick 0, 1, 1.
        const auto index = std::min(count, script->second.size() - 1);
        ++count;
        return script->second[index];
    }

    // Writes the body, then holds the connection until the server stops.
    void stall(const HttpReply& reply, httplib::Response& response) {
        // The announced length is never reached, so the client keeps waiting: a body of 3 bytes
        // announces 1,000,003.
        const auto announced = reply.body.size() + 1'000'000;
        response.set_content_provider(
            announced, reply.contentType,
            [this, body = reply.body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The provider is called again with the offset reached so far; once the body is
                // out, or at once if it is empty, it goes on to wait. It holds its own copy of the
                // body because the reply is gone by then.
                if (offset < body.size()) return sink.write(body.data() + offset, body.size() - offset);
                std::unique_lock lock(mutex);
                // Waiting releases the mutex, so other requests are still answered meanwhile.
                stopped.wait(lock, [this] { return stopping; });
                return false;
            });
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        const auto reply = nextReply(request);
        if (!reply) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        response.status = reply->status;
        if (reply->stall) {
            stall(*reply, response);
        } else {
            response.set_content(reply->body, reply->contentType.c_str());
        }
    }
};

HttpTestServer::HttpTestServer() : impl_(std::make_unique<Impl>()) {
    auto& server = impl_->server;
    server.set_keep_alive_timeout(1);
    const auto handler = [impl = impl_.get()](const httplib::Request& request, httplib::Response& response) {
        impl->handle(request, response);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    // Binding before the thread starts makes the port known by the time the constructor returns.
    impl_->port = server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("test server: no free port on 127.0.0.1");
    impl_->thread = std::jthread([&server] { server.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so the destructor must not come earlier.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpTestServer::~HttpTestServer() {
    {
        // Setting the flag under the mutex keeps a stalled reply from missing the wake-up between
        // its test and its wait.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    impl_->server.stop();
    // Assigning an empty thread joins the old one, which returns only after stop() has ended the
    // accept loop.
    impl_->thread = {};
}

int HttpTestServer::port() const { return impl_->port; }

std::string HttpTestServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

void HttpTestServer::script(const std::string& path, std::vector<HttpReply> replies) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[path] = std::move(replies);
    // A new script starts at its first reply, even if the path was served before.
    impl_->served[path] = 0;
}

std::vector<HttpRequestRecord> HttpTestServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

}  // namespace hmor::test
