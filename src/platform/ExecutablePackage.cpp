/*
 * Checks and installs a new program delivered as a zlib-compressed ELF file, on Linux.
 * inflatePackage is the single pass through a package: it reads 64 KiB chunks, inflates them,
 * counts the bytes and feeds them to an ElfStreamCheck. That checker keeps only the header and the
 * two tables it needs, and the pass writes the bytes to a descriptor when one is given.
 * verifyExecutablePackage runs that pass with nowhere to write, and replaceExecutable runs it
 * twice: first to judge the package, then to fill the ".new" file before the link and rename
 * steps. removeStaleFile and StaleFileLock share one convention: a writer holds an exclusive flock
 * on its file, and a cleaner deletes only files whose lock it can take.
 */
#include "platform/ExecutablePackage.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Size of each read from the package and of the inflate output buffer.
constexpr qint64 kChunk = 64 * 1024;

// The three header facts a package must share with the reference: ELF class (1 for 32-bit, 2 for
// 64-bit), byte order (1 for little, 2 for big) and e_machine.
struct ElfIdentity {
    unsigned char klass = 0;
    unsigned char data = 0;
    unsigned machine = 0;
    bool operator==(const ElfIdentity &) const = default;
};

// Reads ELF fields in the file's own byte order.
struct ElfReader {
    const unsigned char *b;
    bool bigEndian;
    // Builds an integer from size bytes starting at at, putting byte i at bit 8*i; in big-endian
    // order the bytes are taken from the end. Example: bytes 34 12 give 0x1234 little-endian and
    // 0x3412 big-endian. The caller must keep at + size inside the buffer.
    quint64 get(qsizetype at, int size) const
    {
        quint64 v = 0;
        for (int i = 0; i < size; ++i)
            v |= quint64(b[at + (bigEndian ? size - 1 - i : i)]) << (8 * i);
        return v;
    }
};

std::optional<ElfIdentity> elfIdentity(const QByteArray &head)
{
    // Twenty bytes is the least that reaches the end of e_machine. Anything not starting with the
    // ELF magic, or with a class or byte order other than 1 or 2, has no identity.
    if (head.size() < 20 || !head.startsWith("\x7f" "ELF"))
        return std::nullopt;
    const auto *b = reinterpret_cast<const unsigned char *>(head.constData());
    ElfIdentity id;
    id.klass = b[4];
    id.data = b[5];
    if ((id.klass != 1 && id.klass != 2) || (id.data != 1 && id.data != 2))
        return std::nullopt;
    // e_machine follows e_ident (16 bytes) and e_type (2 bytes)
    id.machine = unsigned(ElfReader{b, id.data == 2}.get(18, 2));
    return id;
}

std::optional<ElfIdentity> fileIdentity(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Only the first 20 bytes are read, exactly what elfIdentity needs; an unreadable file has no
    // identity.
    return elfIdentity(f.read(20));
}

// [offset, offset + length) lies inside a file of size bytes.
bool inside(quint64 offset, quint64 length, quint64 size) { return offset <= size && length <= size - offset; }

// Checks an ELF file as it streams by, keeping only its header and the
// tables it needs, so a package is judged before any of it is written.
class ElfStreamCheck {
public:
    // Chunks must come in file order, because m_total is advanced only at the end and so holds the
    // file offset of the chunk being fed. The header is collected up to 64 bytes and parsed once
    // it is complete. Every chunk then lends the bytes that overlap the program header table and
    // the first section header.
    void feed(const char *data, qsizetype n)
    {
        if (m_head.size() < kHead)
            m_head.append(data, std::min<qsizetype>(n, kHead - m_head.size()));
        if (!m_parsed && m_head.size() == kHead)
            parseHeader();
        for (Range *r : {&m_ph, &m_sh0})
            copyOverlap(*r, data, n);
        m_total += quint64(n);
    }

    // Why the file is not a whole executable of the wanted kind; empty when it is.
    QString verdict(const ElfIdentity &wanted) const
    {
        // The head is judged again here, so a file shorter than 64 bytes (never parsed) gets the
        // same answer as one of another class, byte order or machine.
        const auto id = elfIdentity(m_head);
        if (!id || !(*id == wanted) || !m_parsed)
            return QStringLiteral("The package does not hold an executable for this machine");
        // Only ET_EXEC (2) and ET_DYN (3) files can be run; relocatable objects and core files are
        // refused.
        if (m_type != 2 && m_type != 3)
            return QStringLiteral("The package holds no program (ELF type %1)").arg(m_type);
        const bool is64 = id->klass == 2;
        // The table must have the entry size of its class (56 bytes in 64-bit, 32 in 32-bit). Its
        // count must be neither zero nor 0xffff, the escape value that moves the count elsewhere,
        // and all its bytes must have arrived.
        if (m_ehsize > m_total || m_phentsize != (is64 ? 56u : 32u) || m_phnum == 0 || m_phnum == 0xffff
            || !inside(m_ph.offset, m_ph.bytes.size(), m_total))
            return QStringLiteral("The program's header table is incomplete");
        if (m_shoff != 0) {
            quint64 count = m_shnum;
            if (count == 0) { // the real count lies in the first section header
                if (m_shentsize != (is64 ? 64u : 40u) || !inside(m_sh0.offset, m_sh0.bytes.size(), m_total))
                    return QStringLiteral("The program's section table is incomplete");
                // When e_shnum is zero, sh_size of section header 0 holds the count, at byte 32
                // (64-bit) or byte 20 (32-bit).
                count = ElfReader{ucast(m_sh0.bytes), id->data == 2}.get(is64 ? 32 : 20, is64 ? 8 : 4);
            }
            // Dividing m_total by the entry size bounds count before count * m_shentsize is
            // formed, so a huge count cannot wrap the product into a small value.
            if (m_shentsize != (is64 ? 64u : 40u) || count > m_total / m_shentsize
                || !inside(m_shoff, count * m_shentsize, m_total))
                return QStringLiteral("The program's section table is incomplete");
        }
        const ElfReader r{ucast(m_ph.bytes), id->data == 2};
        bool loads = false;
        bool entryFound = false;
        // Each entry is read from the copy kept in m_ph. Field offsets differ by class because the
        // 64-bit layout puts p_flags right after p_type.
        for (quint64 i = 0; i < m_phnum; ++i) {
            const qsizetype at = qsizetype(i * m_phentsize);
            if (r.get(at, 4) != 1) // PT_LOAD
                continue;
            loads = true;
            const quint64 flags = r.get(at + (is64 ? 4 : 24), 4);
            const quint64 offset = r.get(at + (is64 ? 8 : 4), is64 ? 8 : 4);
            const quint64 vaddr = r.get(at + (is64 ? 16 : 8), is64 ? 8 : 4);
            const quint64 filesz = r.get(at + (is64 ? 32 : 16), is64 ? 8 : 4);
            const quint64 memsz = r.get(at + (is64 ? 40 : 20), is64 ? 8 : 4);
            // A filesz larger than memsz would map more from the file than the segment holds.
            if (!inside(offset, filesz, m_total) || filesz > memsz)
                return QStringLiteral("A segment of the program lies outside the file");
            // Bit 1 of p_flags is PF_X, so the entry must fall within the file-backed bytes of an
            // executable segment. Example: vaddr 0x400000 with filesz 0x1000 accepts entries up to
            // 0x400fff.
            if ((flags & 1) && m_entry >= vaddr && m_entry - vaddr < filesz)
                entryFound = true;
        }
        if (!loads)
            return QStringLiteral("The program has nothing to load");
        if (!entryFound)
            return QStringLiteral("The program's entry point lies outside its code");
        return {};
    }

private:
    // The size of a 64-bit ELF header. It also covers a 32-bit header (52 bytes), since
    // parseHeader reads only the fields of the class it detects.
    static constexpr qsizetype kHead = 64;

    // A slice of the file, [offset, offset + bytes.size()), filled as the stream passes over it;
    // empty bytes means the slice is not wanted.
    struct Range {
        quint64 offset = 0;
        QByteArray bytes;
    };

    static const unsigned char *ucast(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }

    // Called once exactly 64 bytes are held. Without an identity, m_parsed stays false and verdict
    // refuses the file.
    void parseHeader()
    {
        const auto id = elfIdentity(m_head);
        if (!id)
            return;
        m_parsed = true;
        const bool is64 = id->klass == 2;
        const ElfReader r{ucast(m_head), id->data == 2};
        const int word = is64 ? 8 : 4;
        // Fields follow the ELF header layout: e_type at 16, e_entry at 24, then e_phoff and
        // e_shoff one word each, then e_flags and five 2-byte fields. Word is 8 and rest is 52 in
        // 64-bit; word is 4 and rest is 40 in 32-bit.
        m_type = unsigned(r.get(16, 2));
        m_entry = r.get(24, word);
        m_ph.offset = r.get(24 + word, word);
        m_shoff = r.get(24 + 2 * word, word);
        const qsizetype rest = 28 + 3 * word; // after e_flags
        m_ehsize = r.get(rest, 2);
        m_phentsize = unsigned(r.get(rest + 2, 2));
        m_phnum = unsigned(r.get(rest + 4, 2));
        m_shentsize = unsigned(r.get(rest + 6, 2));
        m_shnum = unsigned(r.get(rest + 8, 2));
        // only tables of a sane shape are kept; verdict refuses the others
        if (m_phentsize == (is64 ? 56u : 32u) && m_phnum != 0xffff)
            m_ph.bytes = QByteArray(qsizetype(m_phentsize) * m_phnum, '\0');
        // The first section header is kept only when e_shnum is zero, the one case where verdict
        // needs the count it holds.
        if (m_shoff != 0 && m_shnum == 0 && m_shentsize == (is64 ? 64u : 40u)) {
            m_sh0.offset = m_shoff;
            m_sh0.bytes = QByteArray(m_shentsize, '\0');
        }
        // bytes already seen (all inside the head) count for the tables too
        for (Range *t : {&m_ph, &m_sh0})
            copyOverlapAt(*t, m_head.constData(), m_head.size(), 0);
    }

    void copyOverlap(Range &r, const char *data, qsizetype n) const { copyOverlapAt(r, data, n, m_total); }

    // Copies the part of data that falls inside r, where data starts at file offset at. Example: r
    // covers [64, 176) and a 65536-byte chunk at offset 0 gives from 64 and to 176, so 112 bytes
    // land at r.bytes[0].
    static void copyOverlapAt(Range &r, const char *data, qsizetype n, quint64 at)
    {
        if (r.bytes.isEmpty())
            return;
        const quint64 from = std::max(at, r.offset);
        const quint64 to = std::min(at + quint64(n), r.offset + quint64(r.bytes.size()));
        if (from < to)
            std::memcpy(r.bytes.data() + (from - r.offset), data + (from - at), size_t(to - from));
    }

    // The first 64 bytes of the file, or fewer for a shorter file.
    QByteArray m_head;
    bool m_parsed = false;
    // Bytes fed so far. It is the file size once the stream ends, and the offset of the next chunk
    // while it runs.
    quint64 m_total = 0;
    unsigned m_type = 0;
    quint64 m_entry = 0;
    quint64 m_shoff = 0;
    quint64 m_ehsize = 0;
    unsigned m_phentsize = 0;
    unsigned m_phnum = 0;
    unsigned m_shentsize = 0;
    unsigned m_shnum = 0;
    // The program header table, sized phentsize * phnum by parseHeader, so at most 56 * 65534
    // bytes.
    Range m_ph;
    // The first section header, kept only for the extended section count.
    Range m_sh0;
};

// Returns false so callers can record the reason and leave in one return; error may be null.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Must run right after the failing call, before anything else can overwrite errno.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Writes everything or reports the errno text.
bool writeAll(int fd, const char *data, size_t size, QString *error)
{
    // write may take fewer bytes than asked, so the loop advances by what it took. EINTR retries
    // the same call, while a result of 0 or any other error stops with errno's text.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(error, errnoText());
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Inflates package into fd (or nowhere when fd < 0), checking the stream,
// its size and the executable against reference.
bool inflatePackage(const QString &package, int fd, const QString &reference, qint64 maxBytes, QString *error)
{
    // The reference is read first: without its ELF identity there is nothing to compare the
    // package against.
    const auto wanted = fileIdentity(reference);
    if (!wanted)
        return fail(error, QStringLiteral("%1 is not an executable").arg(reference));
    QFile in(package);
    if (!in.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Cannot read %1: %2").arg(package, in.errorString()));

    // Zero-initialised so zlib uses its default allocator. The End guard below calls inflateEnd on
    // every return after this point.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return fail(error, QStringLiteral("Cannot start decompression"));
    struct End {
        z_stream *z;
        ~End() { inflateEnd(z); }
    } end{&z};

    ElfStreamCheck elf;
    qint64 total = 0;
    std::vector<char> out(static_cast<size_t>(kChunk));
    int rc = Z_OK;
    // Each turn reads one chunk. The stream has to end inside the file, so an empty read before
    // Z_STREAM_END means a truncated package or a read error.
    while (rc != Z_STREAM_END) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty())
            return fail(error, in.error() != QFile::NoError ? in.errorString()
                                                            : QStringLiteral("The package is truncated"));
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
        z.avail_in = uInt(chunk.size());
        // Empties the output buffer until this chunk is spent. A full buffer (avail_out 0) may
        // hide more output even with no input left, so the loop runs again.
        do {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR means no progress was possible with this input, not corruption; it is
            // reset so the outer loop keeps reading.
            if (rc == Z_BUF_ERROR) {
                rc = Z_OK; // needs more input
                break;
            }
            if (rc != Z_OK && rc != Z_STREAM_END)
                return fail(error, QStringLiteral("The package is corrupt: %1")
                                       .arg(QString::fromLatin1(z.msg ? z.msg : zError(rc))));
            const qsizetype produced = qsizetype(out.size() - z.avail_out);
            total += produced;
            // judged before the bytes are written anywhere
            if (total > maxBytes)
                return fail(error, QStringLiteral("The package inflates past %1 MiB").arg(maxBytes >> 20));
            // The checker sees every byte, including bytes that are never written when fd < 0.
            elf.feed(out.data(), produced);
            if (fd >= 0 && !writeAll(fd, out.data(), size_t(produced), error))
                return false;
        } while (rc != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
        // bytes after the end of the stream mean it is not what was published
        if (rc == Z_STREAM_END && (z.avail_in > 0 || !in.atEnd()))
            return fail(error, QStringLiteral("The package has data after its end"));
    }
    // Judged only after the whole stream, since the section table and the segments may lie
    // anywhere in the file.
    const QString verdict = elf.verdict(*wanted);
    if (!verdict.isEmpty())
        return fail(error, verdict);
    return true;
}

bool syncFolder(const QString &folder)
{
    // O_DIRECTORY lets fsync flush the folder's entries, which a rename changes.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Resolves the /proc/self/exe link, so it depends on procfs being mounted.
QString runningExecutable() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

bool verifyExecutablePackage(const QString &package, const QString &reference, QString *error, qint64 maxBytes)
{
    return inflatePackage(package, -1, reference, maxBytes, error);
}

bool replaceExecutable(const QString &exe, const QString &package, const QString &reference, QString *error,
                       const SwapFileOps &ops)
{
    // Each set member of ops replaces the real file operation. An empty rename uses rename(2); an
    // empty keep makes a hard link, falling back to a copy.
    const auto rename = [&ops](const QString &from, const QString &to) {
        if (ops.rename)
            return ops.rename(from, to);
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    const auto keep = [&ops](const QString &from, const QString &to) {
        if (ops.keep)
            return ops.keep(from, to);
        return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0
            || QFile::copy(from, to);
    };
    // Without afterStep, every step continues.
    const auto step = [&ops](const char *name) { return !ops.afterStep || ops.afterStep(name); };
    const QString fresh = exe + QStringLiteral(".new");
    const QString old = exe + QStringLiteral(".old");

    // nothing reaches the disk before the whole package has passed
    if (!verifyExecutablePackage(package, reference, error))
        return false;

    struct stat st {};
    // The new file takes exe's permission bits; the 07777 mask keeps setuid, setgid and sticky. It
    // gets 0755 when exe is missing.
    const mode_t mode = ::stat(QFile::encodeName(exe).constData(), &st) == 0 ? (st.st_mode & 07777) : 0755;
    // Created as 0600 and given its mode only after the content is in, so the file is not
    // executable while half written. O_TRUNC discards any earlier ".new".
    const int fd = ::open(QFile::encodeName(fresh).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot create %1: %2").arg(fresh, errnoText()));
    // held until the swap is over: another copy's start-up must not take ".new" for a leftover
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closeAtEnd{fd};
    ::flock(fd, LOCK_EX);
    // The package is inflated a second time straight into ".new" with the same checks, so the
    // bytes actually written are judged as well.
    bool ok = inflatePackage(package, fd, reference, kMaxExecutableBytes, error);
    if (ok && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0))
        ok = fail(error, QStringLiteral("Cannot write %1: %2").arg(fresh, errnoText()));
    // Every failure up to this point removes ".new" and keeps the package for a later try.
    if (!ok) {
        QFile::remove(fresh);
        return false;
    }
    // A false afterStep returns with ".new" left behind, as after a crash; the lock ends when
    // closeAtEnd closes the descriptor.
    if (!step("new written"))
        return false;

    const bool hadExe = QFileInfo::exists(exe);
    if (hadExe) {
        // link fails when the target exists, so an earlier ".old" is removed first.
        QFile::remove(old);
        // When keep fails, exe is untouched and only ".new" is removed.
        if (!keep(exe, old)) {
            QFile::remove(fresh);
            return fail(error, QStringLiteral("Cannot keep %1 as %2").arg(exe, old));
        }
        if (!step("old kept"))
            return false;
    }
    // one rename: the name holds the old program until it holds the new one
    if (!rename(fresh, exe)) {
        QFile::remove(fresh);
        return fail(error, QStringLiteral("Cannot rename %1 to %2").arg(fresh, exe));
    }
    // The folder is flushed so the rename survives a power loss before the package, the only other
    // copy of the new program, is deleted.
    syncFolder(QFileInfo(exe).absolutePath());
    QFile::remove(package);
    return true;
}

bool removeStaleFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // With O_NOFOLLOW, a symbolic link at path fails to open and is left in place. Only ENOENT
    // counts as already gone.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    bool gone = false;
    // a writer holds the lock; the name must still be the file locked
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The inode behind the locked descriptor must match what the name points to now. A writer
        // may have replaced the file between open and lock, and that newer file is not unlinked.
        struct stat held {}, named {};
        gone = ::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino && ::unlink(name.constData()) == 0;
    }
    ::close(fd);
    return gone;
}

// Creates path when it is missing and blocks until the lock is free. A failed open leaves m_fd at
// -1, so nothing is held.
StaleFileLock::StaleFileLock(const QString &path)
    : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600))
{
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_EX);
}

// Closing the descriptor releases the flock.
StaleFileLock::~StaleFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
