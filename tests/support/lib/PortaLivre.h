#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A loopback port nobody listens on right now, for a server to take.
inline int portaLivre()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int porta = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        porta = ntohs(a.sin_port);
    ::close(fd);
    return porta;
}

// A loopback port that refuses every connection for as long as this lives:
// bound but never listening, so no other test's server can take it between
// the choice of the port and the client's call.
class PortaFechada {
public:
    PortaFechada()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            m_porta = ntohs(a.sin_port);
    }
    ~PortaFechada() { ::close(m_fd); }
    PortaFechada(const PortaFechada &) = delete;
    PortaFechada &operator=(const PortaFechada &) = delete;

    operator int() const { return m_porta; }

private:
    int m_fd = -1;
    int m_porta = 0;
};
