#pragma once
// A loopback server of hostile pictures for the session fuzzer.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace morvix::fuzz {

/// Serves, on 127.0.0.1 and one thread, what a hostile application server gives a picture
/// property or a request: "/endless.png" (a PNG signature, then bytes without end),
/// "/endless.json" (a JSON string that never ends), "/large.png" (`large`, a small file that
/// declares many pixels), "/cookies.png" (an empty answer that sets 60 new cookies each time) and
/// "/silent.png" (a request that is never answered); any other path is a 404. Every connection is served by one poll loop, so inputs that open
/// thousands of them cost file descriptors only while their sessions hold them: a connection the
/// client closes is dropped at once. Stopped and joined by the destructor.
class PictureServer {
public:
    explicit PictureServer(std::string large)
        : m_large(std::move(large))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 64) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~PictureServer()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        for (auto& connection : m_connections)
            ::close(connection.socket);
        ::close(m_listener);
    }
    PictureServer(const PictureServer&) = delete;
    PictureServer& operator=(const PictureServer&) = delete;

    /// The address of `path` on this server; empty when it could not listen.
    std::string url(const std::string& path) const
    {
        return m_port ? "http://127.0.0.1:" + std::to_string(m_port) + path : std::string();
    }

private:
    struct Connection {
        int socket = -1;
        std::string request;
        std::string pending; // what is still to be written
        bool endless = false; // after `pending`, `fill` without end
        char fill = 0;
        bool answered = false;
    };

    void serve()
    {
        while (!m_stopping) {
            std::vector<pollfd> polled { { m_listener, POLLIN, 0 } };
            for (auto& connection : m_connections) {
                bool writing = !connection.pending.empty() || connection.endless;
                polled.push_back({ connection.socket, short(POLLIN | (writing ? POLLOUT : 0)), 0 });
            }
            if (::poll(polled.data(), polled.size(), 50) <= 0)
                continue;
            if (polled[0].revents & POLLIN)
                accept();
            for (std::size_t i = polled.size() - 1; i > 0; --i) {
                if (!step(m_connections[i - 1], polled[i].revents)) {
                    ::close(m_connections[i - 1].socket);
                    m_connections.erase(m_connections.begin() + std::ptrdiff_t(i - 1));
                }
            }
        }
    }

    void accept()
    {
        for (;;) {
            int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (socket < 0)
                return;
            m_connections.push_back({ socket, {}, {}, false, 0, false });
        }
    }

    // False once the connection is done with.
    bool step(Connection& connection, short events)
    {
        if (events & (POLLERR | POLLNVAL))
            return false;
        if (events & (POLLIN | POLLHUP)) {
            char buffer[4096];
            ssize_t got = ::recv(connection.socket, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            if (!connection.answered) {
                connection.request.append(buffer, std::size_t(got));
                if (connection.request.size() > 65536)
                    return false;
                if (connection.request.find("\r\n\r\n") != std::string::npos)
                    answer(connection);
            }
        }
        if (events & POLLOUT)
            return write(connection);
        return true;
    }

    void answer(Connection& connection)
    {
        connection.answered = true;
        std::string path = connection.request.substr(0, connection.request.find("\r\n"));
        auto has = [&](const char* name) { return path.find(name) != std::string::npos; };
        static const char signature[] = "\x89PNG\r\n\x1a\n";
        if (has(" /endless.png ")) {
            connection.pending = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n";
            connection.pending.append(signature, 8);
            connection.endless = true;
        } else if (has(" /endless.json ")) {
            connection.pending = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[\"";
            connection.endless = true;
            connection.fill = 'a';
        } else if (has(" /cookies.png ")) {
            connection.pending = "HTTP/1.1 404 Not Found\r\n";
            for (int i = 0; i < 60; ++i) {
                connection.pending += "Set-Cookie: c" + std::to_string(m_cookies++) + "=" + std::string(64, 'v')
                    + "; Path=/\r\n";
            }
            connection.pending += "Content-Length: 0\r\nConnection: close\r\n\r\n";
        } else if (has(" /large.png ")) {
            connection.pending = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                + std::to_string(m_large.size()) + "\r\nConnection: close\r\n\r\n" + m_large;
        } else if (!has(" /silent.png ")) {
            connection.pending = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
    }

    bool write(Connection& connection)
    {
        // Plain static storage, never destroyed: this thread may still be sending an endless
        // picture while the process exits and runs the destructors of statics.
        static const char zeros[65536] = {};
        static char letters[65536];
        if (letters[0] != 'a')
            std::fill(std::begin(letters), std::end(letters), 'a');
        if (connection.pending.empty() && !connection.endless)
            return false;
        const char* endless = connection.fill ? letters : zeros;
        const char* source = connection.pending.empty() ? endless : connection.pending.data();
        std::size_t size = connection.pending.empty() ? sizeof zeros : connection.pending.size();
        ssize_t sent = ::send(connection.socket, source, size, MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (!connection.pending.empty()) {
            connection.pending.erase(0, std::size_t(sent));
            if (connection.pending.empty() && !connection.endless)
                return false; // answered whole: close, as the header says
        }
        return true;
    }

    std::string m_large;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    unsigned m_cookies = 0; // names of the cookies set so far, so that each answer sets new ones
    std::vector<Connection> m_connections; // the serving thread's alone
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

} // namespace morvix::fuzz
