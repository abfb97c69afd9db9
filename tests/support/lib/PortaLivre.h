#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Binds the socket to a loopback port of the system's choice; the port, or
// 0 when it could not.
inline int ligaLoopback(int fd)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        return ntohs(a.sin_port);
    return 0;
}

// A loopback port nobody listens on right now, for a server to take.
inline int portaLivre()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int porta = ligaLoopback(fd);
    ::close(fd);
    return porta;
}

// A loopback port that refuses every connection for as long as this lives:
// bound but never listening, so no other test's server can take it between
// the choice of the port and the client's call.
class PortaFechada {
public:
    PortaFechada()
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
        , m_porta(ligaLoopback(m_fd))
    {
    }
    ~PortaFechada() { ::close(m_fd); }
    PortaFechada(const PortaFechada &) = delete;
    PortaFechada &operator=(const PortaFechada &) = delete;

    operator int() const { return m_porta; }

private:
    int m_fd = -1;
    int m_porta = 0;
};
