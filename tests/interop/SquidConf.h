// squid in a test's folder: the folder and its logs/ opened to the proxy user that squid
// started by root runs as, a hosts file naming the origin "origin.norvik.test" (a name only
// squid knows, so that clients must send it to the proxy), and the configuration file with
// `access` (the http_access and auth lines) between the common lines.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace norvik::test {

/// Writes `d`/squid.conf for 127.0.0.1:`port`; false when a file could not be written.
inline bool WriteSquidConf(const std::string& d, int port, const std::string& access)
{
    ::chmod(d.c_str(), 0755);
    ::mkdir((d + "/logs").c_str(), 0777);
    ::chmod((d + "/logs").c_str(), 0777);
    std::ofstream(d + "/hosts") << "127.0.0.1 origin.norvik.test\n";
    std::ofstream conf(d + "/squid.conf");
    conf << "http_port 127.0.0.1:" << port << "\npid_filename " << d << "/logs/squid.pid\n"
         << "cache_log " << d << "/logs/cache.log\naccess_log " << d << "/logs/access.log\n"
         << "cache deny all\ncache_mem 8 MB\ncoredump_dir " << d << "/logs\n"
         << access << "shutdown_lifetime 0 seconds\nhosts_file " << d << "/hosts\n";
    if (::geteuid() == 0) conf << "cache_effective_user proxy\n";
    conf.close();
    return static_cast<bool>(conf);
}

}  // namespace norvik::test
