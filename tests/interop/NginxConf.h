// The start of an nginx configuration for a test or a benchmark that runs nginx in its own
// folder: in the foreground, one process, the log, pid and temporary files in `d`, no access
// log. The http block is left open for the caller's settings and servers.
#pragma once

#include <string>

namespace norvik::test {

inline std::string NginxConfStart(const std::string& d)
{
    return "daemon off;\nmaster_process off;\nerror_log " + d + "/error.log;\npid " + d +
           "/nginx.pid;\nevents { worker_connections 16; }\nhttp {\n  access_log off;\n" +
           "  client_body_temp_path " + d + "/body;\n  proxy_temp_path " + d + "/proxy;\n" +
           "  fastcgi_temp_path " + d + "/fcgi;\n  uwsgi_temp_path " + d + "/uwsgi;\n" +
           "  scgi_temp_path " + d + "/scgi;\n";
}

/// A location /store that keeps each request body in a file of nginx's and names it in the
/// reply's X-Body-File line; the request goes on to the server of NginxStoreServer.
inline std::string NginxStoreLocation(int upstream)
{
    return "    location /store {\n      client_body_in_file_only on;\n"
           "      add_header X-Body-File $request_body_file always;\n"
           "      proxy_pass http://127.0.0.1:" +
           std::to_string(upstream) + ";\n    }\n";
}

/// The server behind NginxStoreLocation: "stored" and a line end for every request.
inline std::string NginxStoreServer(int upstream)
{
    return "  server {\n    listen 127.0.0.1:" + std::to_string(upstream) +
           ";\n    location / { return 200 \"stored\\n\"; }\n  }\n";
}

}  // namespace norvik::test
