// The EInetException family: every failure the library reports is thrown by value as one of
// these, carrying a message id (msg::k..., kNoId for none) and the message text, loaded in the
// interface language when the exception is built. Building one never throws on a missing string.
//
// Besides this family, only these exceptions leave the library:
// - std::bad_alloc when memory runs out;
// - std::length_error when a text would exceed INT_MAX bytes or a blob sBlob::kMaxSize;
// - std::out_of_range for an index outside a text, an array or a header (a caller's error);
// - std::system_error when the system refuses a message loop its descriptors;
// - platform::CFileException from platform::CFile itself (the file streams turn it into
//   EInetFileStreamException);
// - whatever an application's own streams, devices and handlers throw, passed on unchanged.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/platform/CFileException.h>
#include <norvikinet/platform/SystemError.h>
#include <norvikinet/resources/MessageIds.h>

#include <exception>
#include <memory>

namespace norvik {

/// The window a message belongs to, for applications that have one. DisplayMsg accepts it
/// and does not use it: the message box handler decides where the text is shown.
using WindowHandle = void*;

class NORVIKINET_API EInetException : public std::exception {
public:
    /// No message id.
    static constexpr unsigned int kNoId = 0xFFFFFFFFu;

    /// Sets the id and, unless it is 0 or kNoId, loads that string of `module` (empty when
    /// the module has none).
    EInetException(unsigned int id, ModuleHandle module);
    EInetException(const EInetException&) = default;
    EInetException& operator=(const EInetException&) = default;
    ~EInetException() override;

    unsigned int Id() const noexcept { return m_id; }
    const Chaine& Message() const noexcept { return m_text; }
    /// The message text (native).
    const char* what() const noexcept override { return m_text.c_str(); }

    /// Shows the message through the message box handler (platform::ShowMessageBox) with the error
    /// icon and the id as help context (none for id 0). An empty text is first loaded again from
    /// the resource chain.
    virtual void DisplayMsg(WindowHandle window = nullptr) const;

protected:
    explicit EInetException(const Chaine& text) : m_id(kNoId), m_text(text) {}
    EInetException() = default;
    void SetId(unsigned int id) noexcept { m_id = id; }
    void SetMessage(const Chaine& text) { m_text = text; }

private:
    unsigned int m_id = kNoId;
    Chaine m_text;
};

class NORVIKINET_API EInetStreamException : public EInetException {
public:
    EInetStreamException(unsigned int id, ModuleHandle module) : EInetException(id, module) {}

protected:
    explicit EInetStreamException(const Chaine& text) : EInetException(text) {}
    EInetStreamException() = default;
};

/// A file operation failed; owns a copy of the platform::CFileException it reports. The
/// message is msg::kFileError with that exception's description, or msg::kFileErrorNoDescription
/// (id kNoId) without one; the id is then the file exception's help context.
class NORVIKINET_API EInetFileStreamException : public EInetStreamException {
public:
    /// Copies `e`, which stays its owner's. A null `e` counts as an error without description.
    explicit EInetFileStreamException(const platform::CFileException* e);
    explicit EInetFileStreamException(const platform::CFileException& e)
        : EInetFileStreamException(&e)
    {
    }
    EInetFileStreamException(const EInetFileStreamException& other);
    EInetFileStreamException& operator=(const EInetFileStreamException& other);
    ~EInetFileStreamException() override;

    /// The owned copy of the file exception (never null).
    const platform::CFileException& FileException() const noexcept { return *m_file; }

private:
    std::unique_ptr<platform::CFileException> m_file;
};

/// A system call failed; the text is the system's (or a message table's) text of the code.
class NORVIKINET_API EInetWinErrException : public EInetException {
public:
    explicit EInetWinErrException(unsigned long error = platform::LastError(),
                                  const platform::MessageTable* module = nullptr);

    /// The text of `error` from `module`'s table (or the system's when null);
    /// msg::kUnknownSystemError with the code as a signed decimal when neither knows it.
    static Chaine MsgFromErr(unsigned long error, const platform::MessageTable* module);
};

/// The stream branch of EInetWinErrException: same message rule.
class NORVIKINET_API EInetWinErrStreamException : public EInetStreamException {
public:
    explicit EInetWinErrStreamException(unsigned long error = platform::LastError(),
                                        const platform::MessageTable* module = nullptr);
};

/// An HTTP service call failed: the text comes from the HTTP service's own table when it is
/// loaded, else from the system's.
class NORVIKINET_API EInetWinHttpErrException : public EInetWinErrException {
public:
    explicit EInetWinHttpErrException(unsigned long error = platform::LastError());
};

/// The user abandoned an operation (message msg::kCancelled). Raised by applications; the library
/// lets it pass through unchanged.
class NORVIKINET_API EInetCancelException : public EInetException {
public:
    EInetCancelException();
};

/// Root of the HTTP failures (its members refine the message).
class NORVIKINET_API EInetHTTPException : public EInetException {
public:
    EInetHTTPException(unsigned int id, ModuleHandle module) : EInetException(id, module) {}

protected:
    using EInetException::EInetException;
};

}  // namespace norvik
