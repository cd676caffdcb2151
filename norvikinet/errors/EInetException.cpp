// Messages of the exception family.
#include <norvikinet/errors/EInetException.h>

#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/resources/MessageIds.h>

namespace norvik {

// Gives each exception its text when it is built: from a string id, a file exception's description
// or an error code. The classes built from a code get their text from MsgFromErr and hand it to
// the base finished, so their id stays kNoId. The file class starts from an empty base and sets id
// and text in its body. DisplayMsg works on a local copy, so a text reloaded for display is not
// kept.
EInetException::EInetException(unsigned int id, ModuleHandle module) : m_id(id)
{
    if (id != 0 && id != kNoId) m_text = LoadString(id, module);
}

EInetException::~EInetException() = default;

void EInetException::DisplayMsg(WindowHandle) const
{
    Chaine text = m_text;
    if (text.IsEmpty() && m_id != 0 && m_id != kNoId) text = LoadStringFromChain(m_id);
    platform::ShowMessageBox(text, platform::kIconError,
                             m_id == 0 ? platform::kNoHelpContext : m_id);
}

EInetFileStreamException::EInetFileStreamException(const platform::CFileException* e)
    : m_file(std::make_unique<platform::CFileException>(e ? *e : platform::CFileException()))
{
    Chaine description;
    // Stays kNoId if GetErrorMessage succeeds without setting a help context.
    unsigned int help = kNoId;
    if (m_file->GetErrorMessage(description, &help) && !description.IsEmpty()) {
        SetId(help);
        SetMessage(Chaine::FormatId(msg::kFileError, description.c_str()));
    } else {
        SetId(kNoId);
        SetMessage(Chaine(StringId(msg::kFileErrorNoDescription)));
    }
}

// Copies the file exception itself, so no two objects share one. With the copy operations declared
// there are no implicit moves: moving copies as well, and the source keeps its m_file.
EInetFileStreamException::EInetFileStreamException(const EInetFileStreamException& other)
    : EInetStreamException(other), m_file(std::make_unique<platform::CFileException>(*other.m_file))
{
}

EInetFileStreamException& EInetFileStreamException::operator=(const EInetFileStreamException& other)
{
    if (this != &other) {
        EInetStreamException::operator=(other);
        m_file = std::make_unique<platform::CFileException>(*other.m_file);
    }
    return *this;
}

EInetFileStreamException::~EInetFileStreamException() = default;

Chaine EInetWinErrException::MsgFromErr(unsigned long error, const platform::MessageTable* module)
{
    Chaine text;
    // A given table is the only one asked here; when it lacks the code, the numeric text follows,
    // not the system's.
    if (module ? module->Lookup(error, text) : platform::SystemErrorText(error, text)) return text;
    // Narrowed to 32 bits before it becomes signed, so 0xFFFFFFFF is written as -1.
    return Chaine::FormatId(msg::kUnknownSystemError,
                            static_cast<int>(static_cast<unsigned int>(error)));
}

EInetWinErrException::EInetWinErrException(unsigned long error,
                                           const platform::MessageTable* module)
    : EInetException(MsgFromErr(error, module))
{
}

EInetWinErrStreamException::EInetWinErrStreamException(unsigned long error,
                                                       const platform::MessageTable* module)
    : EInetStreamException(EInetWinErrException::MsgFromErr(error, module))
{
}

EInetWinHttpErrException::EInetWinHttpErrException(unsigned long error)
    : EInetWinErrException(error, platform::HttpServiceMessages())
{
}

EInetCancelException::EInetCancelException() : EInetException(msg::kCancelled, LibraryModule()) {}

}  // namespace norvik
