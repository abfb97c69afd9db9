#pragma once
// A shared library opened the first time the program needs it rather than
// at start, where every linked library is mapped and bound before the first
// window shows. Its functions are looked up by name; the functions the
// program calls are defined over them by the one who loads it.

#include <string>

#include <dlfcn.h>

class BibliotecaSobDemanda {
public:
    // Only the library's own symbols: nothing else in the program binds to it.
    explicit BibliotecaSobDemanda(const char *nome)
        : m_nome(nome)
    {
        m_lib = dlopen(nome, RTLD_NOW | RTLD_LOCAL);
        if (!m_lib) {
            const char *e = dlerror();
            m_falha = m_nome + " não pôde ser carregada: " + (e ? e : "motivo desconhecido");
        }
    }
    BibliotecaSobDemanda(const BibliotecaSobDemanda &) = delete;
    BibliotecaSobDemanda &operator=(const BibliotecaSobDemanda &) = delete;

    // The function of that name, typed as F; null when missing, and the
    // library is then not ready.
    template <typename F>
    F funcao(const char *nome)
    {
        const F f = m_lib ? reinterpret_cast<F>(dlsym(m_lib, nome)) : nullptr;
        if (!f && m_falha.empty())
            m_falha = m_nome + " sem a função " + nome;
        return f;
    }

    bool pronta() const { return m_falha.empty(); }
    // Why it cannot be used; empty when it can.
    const std::string &falha() const { return m_falha; }

private:
    std::string m_nome;
    void *m_lib = nullptr;
    std::string m_falha;
};

// A member of a BibliotecaSobDemanda named and typed as the function its
// header declares, looked up as the library opens: each function is named once.
#define XR_FUNCAO_DA_BIBLIOTECA(f) decltype(&::f) f = funcao<decltype(&::f)>(#f)
