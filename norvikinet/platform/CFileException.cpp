// errno to file-error causes and descriptions.
#include <norvikinet/platform/CFileException.h>

#include <norvikinet/platform/SystemError.h>

#include <cerrno>

namespace norvik::platform {

// Turns errno values into file-error causes, and a stored failure into display text. FromErrno
// keeps the raw errno beside the cause, because the mapping merges several values into one and
// GetErrorMessage needs the original number to look up the system's text.
CFileException::Cause CFileException::CauseFromErrno(int err) noexcept
{
    switch (err) {
        case 0:
            return none;
        case ENOENT:
            return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return badPath;
        case EMFILE:
        case ENFILE:
            return tooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST:
            return accessDenied;
        case EBADF:
        case EINVAL:
            return invalidFile;
        case EBUSY:
            return removeCurrentDir;
        case EMLINK:
            return directoryFull;
        case ESPIPE:
        case EOVERFLOW:
            return badSeek;
        case EIO:
            return hardIO;
        case ETXTBSY:
            return sharingViolation;
        case EWOULDBLOCK:
        case ENOLCK:
            return lockViolation;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return diskFull;
        default:
            return genericException;
    }
}

CFileException CFileException::FromErrno(int err, Chaine fileName)
{
    return {CauseFromErrno(err), err, std::move(fileName)};
}

bool CFileException::GetErrorMessage(Chaine& description, unsigned int* helpContext) const
{
    // Written before the early return, so the caller gets a context even when there is nothing to
    // describe; diskFull, which is 13, gives 0xF10D.
    if (helpContext) *helpContext = kHelpContextBase + static_cast<unsigned int>(m_cause);
    description.Empty();
    if (m_cause == none && m_osError == 0) return false;
    Chaine text;
    // Without an OS error the lookup is skipped. The fallback singles out endOfFile, a cause
    // CauseFromErrno never returns, and otherwise shows the number.
    if (m_osError == 0 || !SystemErrorText(static_cast<unsigned long>(m_osError), text)) {
        if (m_cause == endOfFile)
            text = "unexpected end of file";
        else
            text = Chaine::Format("error %d", m_osError);
    }
    // An empty file name leaves the text bare, without a leading colon.
    description = m_fileName.IsEmpty() ? text : m_fileName + ": " + text;
    return true;
}

}  // namespace norvik::platform
