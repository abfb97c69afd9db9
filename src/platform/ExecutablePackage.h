#pragma once

#include <QString>

#include <functional>

// A package holding a new executable: one zlib stream whose inflated
// content is an ELF file. A package is sound when the stream ends properly
// with nothing after it, inflates to no more than kMaxExecutableBytes, and
// the content is a whole executable of the same ELF class, byte order and
// machine as the reference file (normally the running program): its
// header, program header table, section header table and every loadable
// segment lie inside the file, and the entry point lies in an executable
// segment. A truncated, foreign or inflating-without-end download never
// replaces a working program.

inline constexpr qint64 kMaxExecutableBytes = qint64(512) << 20;

// The running program's file.
QString runningExecutable();

// Inflates the package without keeping the result. error receives why it
// is not sound.
bool verifyExecutablePackage(const QString &package, const QString &reference, QString *error = nullptr,
                             qint64 maxBytes = kMaxExecutableBytes);

// What replaceExecutable does with the file system; tests inject failures.
struct SwapFileOps {
    std::function<bool(const QString &from, const QString &to)> rename;
    // Makes to a second name of from (a hard link, else a copy).
    std::function<bool(const QString &from, const QString &to)> keep;
    // Called after each step of the swap ("new written", "old kept");
    // false stops right there, as a killed process would.
    std::function<bool(const char *step)> afterStep;
};

// Replaces exe with the package's content:
// - checks the package, then inflates it into exe + ".new" (checked again,
//   written with fsync, with exe's permissions);
// - makes exe + ".old" a second name of exe (a hard link, or a copy);
// - renames ".new" over exe in one step, so the name always holds either
//   program;
// - syncs the folder and only then removes the package.
// Any failure leaves exe as it was, removes ".new", keeps the package and
// gives the reason in error. ".new" stays locked (flock) while written, so
// removeStaleFile of another process leaves it alone.
bool replaceExecutable(const QString &exe, const QString &package, const QString &reference,
                       QString *error = nullptr, const SwapFileOps &ops = {});

// Removes a file an interrupted writer left behind, unless a writer still
// holds its lock. True when the file is gone.
bool removeStaleFile(const QString &path);

// Holds the write lock removeStaleFile respects, on path (created when
// missing), for as long as it lives.
class StaleFileLock {
public:
    explicit StaleFileLock(const QString &path);
    ~StaleFileLock();
    StaleFileLock(const StaleFileLock &) = delete;
    StaleFileLock &operator=(const StaleFileLock &) = delete;

private:
    int m_fd = -1;
};
