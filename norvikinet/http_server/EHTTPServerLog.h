// EHTTPServerLog: the server's append-only log, one line per connection ("HTTPServer_<port>.log"
// in $XDG_STATE_HOME/<publisher>/<application>/ unless a path is given): when, the outcome's
// letter, the client's address and host name, the method, the URI and an optional message.
// The file is kept open from the first record, and each record is written whole in one write
// at its end, so other programs may read it meanwhile and a crash never cuts an earlier one; a
// file removed meanwhile is made again at the next record, one moved goes on receiving them.
// AddLog is called from many threads at once; never throws for file failures.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/platform/AppendFile.h>

#include <cstdint>
#include <shared_mutex>

struct sockaddr_in;

namespace norvik {

class NORVIKINET_API EHTTPServerLog {
public:
    /// The outcome of a request, written as one letter (I, E, R, O).
    enum RequestType : std::int32_t {
        RequestIntrusion = 0,  ///< every intrusion
        RequestError = 1,      ///< an exception while the request was handled
        RequestRejected = 2,   ///< refused by the page tree, or a status other than 200
        RequestOk = 3,         ///< the page was sent with status 200
    };

    /// The two lines that start a new file, each ended by CR LF.
    static constexpr const char* kHeaderLines =
        "# HTTP Server log\r\nDATE,RESULT,ADDRESS,HOST,METHOD,URI,MSG\r\n";
    /// HOST when the client's address has no name.
    static constexpr const char* kUnknownHost = "<unknown>";

    /// Writes to `path`, or, when it is empty, to the default file for `port`, whose folder
    /// is created (private) here; a failure there only shows later as AddLog returning false.
    EHTTPServerLog(unsigned int port, const Chaine& path);
    /// Waits for an append in progress, then closes the file.
    virtual ~EHTTPServerLog();
    EHTTPServerLog(const EHTTPServerLog&) = delete;
    EHTTPServerLog& operator=(const EHTTPServerLog&) = delete;

    /// Appends one record; true when the file was opened and the whole record written.
    bool AddLog(RequestType type, const sockaddr_in& client, const Chaine& method,
                const Chaine& uri, const Chaine& message);

    unsigned int Port() const noexcept { return m_port; }
    const Chaine& FilePath() const noexcept { return m_path; }

    /// The record line of AddLog, CR LF included, for a given time and host.
    static Chaine FormatRecord(const Chaine& date, RequestType type, const Chaine& address,
                               const Chaine& host, const Chaine& method, const Chaine& uri,
                               const Chaine& message);
    /// `name` made a valid single folder name: line breaks and tabs become spaces; control
    /// bytes and < > : " / \ | ? * go; leading spaces and trailing spaces and dots go; empty
    /// becomes "_"; a reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case)
    /// gets "_" appended.
    static Chaine CleanFolderName(const Chaine& name);

    /// The publisher folder used when the application gives none ("App.SocietyID"); a
    /// setting, "Norvik" unless changed before the first default log is made.
    static void SetBuiltInPublisher(const Chaine& name);
    static Chaine BuiltInPublisher();
    /// The folder of the default log files: state folder, publisher, application (cleaned).
    static Chaine DefaultFolder();

private:
    unsigned int m_port;
    Chaine m_path;
    // Appends to the open file share it: the kernel keeps each record's write whole. Opening,
    // closing and the first record of an empty file (with the header lines) hold it alone.
    std::shared_mutex m_lock;
    platform::AppendFile m_file;  // open from the first record on
};

}  // namespace norvik
