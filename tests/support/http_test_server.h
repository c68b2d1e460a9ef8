#pragma once
// A small HTTP server on 127.0.0.1 for tests of the program's HTTP clients: each path answers
// with a script of replies (the last one repeats), and every request is recorded.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hmor::test {

struct HttpReply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    // Sends the status, the headers and `body`, announces more, and then sends nothing
    // more until the server stops: a stalled transfer.
    bool stall = false;
};

struct HttpRequestRecord {
    std::string method;
    std::string path;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::multimap<std::string, std::string> params;  // query and form fields

    // The first value of a header, the name compared without case; empty when absent.
    std::string header(std::string_view name) const;
};

class HttpTestServer {
public:
    HttpTestServer();  // listening on a free port of 127.0.0.1 at once
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(std::string_view path = "") const;

    // GET and POST requests of `path` get these replies in order, then the last one again;
    // paths without a script get 404.
    void script(const std::string& path, std::vector<HttpReply> replies);
    void reply(const std::string& path, HttpReply reply) { script(path, {std::move(reply)}); }

    std::vector<HttpRequestRecord> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace hmor::test
