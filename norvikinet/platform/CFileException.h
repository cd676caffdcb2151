// CFileException: what a failing CFile call reports (the cause, the errno value and the file
// name), built from errno; a plain value. File streams convert it into EInetFileStreamException.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

namespace norvik::platform {

class NORVIKINET_API CFileException {
public:
    /// What went wrong, independent of the system's error numbering.
    enum Cause {
        none = 0,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    /// Help contexts of file errors: this base plus the cause.
    static constexpr unsigned int kHelpContextBase = 0xF100;

    CFileException() = default;
    CFileException(Cause cause, int osError, Chaine fileName)
        : m_cause(cause), m_osError(osError), m_fileName(std::move(fileName))
    {
    }
    /// The exception a failed call with this errno value reports for `fileName`.
    static CFileException FromErrno(int err, Chaine fileName);
    /// The cause an errno value stands for.
    static Cause CauseFromErrno(int err) noexcept;

    Cause GetCause() const noexcept { return m_cause; }
    int GetOsError() const noexcept { return m_osError; }
    const Chaine& GetFileName() const noexcept { return m_fileName; }

    /// The description of the error ("<file>: <system text>", native text); false, with an
    /// empty text, when there is nothing to describe (cause none and no OS error).
    /// `helpContext`, when given, receives kHelpContextBase + cause.
    bool GetErrorMessage(Chaine& description, unsigned int* helpContext = nullptr) const;

private:
    Cause m_cause = none;
    int m_osError = 0;
    Chaine m_fileName;
};

}  // namespace norvik::platform
