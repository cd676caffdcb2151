// NorvikInet: the whole public API in one include. Failures are thrown as the EInetException
// family; errors/EInetException.h lists the few standard exceptions that may also leave the
// library (std::bad_alloc, std::length_error, std::out_of_range, std::system_error).
#pragma once

#include <norvikinet/Version.h>

#include <norvikinet/foundation/AppInfo.h>
#include <norvikinet/foundation/Associative.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/foundation/ETimeStamp.h>
#include <norvikinet/foundation/EUnknown.h>
#include <norvikinet/foundation/PTableau.h>
#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/foundation/sBlob.h>

#include <norvikinet/platform/AppProfile.h>
#include <norvikinet/platform/AppendFile.h>
#include <norvikinet/platform/CArchive.h>
#include <norvikinet/platform/CDocument.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/CFileException.h>
#include <norvikinet/platform/CMap.h>
#include <norvikinet/platform/CString.h>
#include <norvikinet/platform/CStringArray.h>
#include <norvikinet/platform/CWinThread.h>
#include <norvikinet/platform/CodePage.h>
#include <norvikinet/platform/Directory.h>
#include <norvikinet/platform/HttpService.h>
#include <norvikinet/platform/IniDocument.h>
#include <norvikinet/platform/MessageLoop.h>
#include <norvikinet/platform/RealPath.h>
#include <norvikinet/platform/ServerSockets.h>
#include <norvikinet/platform/SettingsStore.h>
#include <norvikinet/platform/SignalWatch.h>
#include <norvikinet/platform/SockAddrIn.h>
#include <norvikinet/platform/Socket.h>
#include <norvikinet/platform/SystemError.h>
#include <norvikinet/platform/SystemTime.h>
#include <norvikinet/platform/Terminal.h>
#include <norvikinet/platform/UserFolders.h>
#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/platform/WinHttpProxyInfo.h>

#include <norvikinet/errors/EInetException.h>

#include <norvikinet/streams/EBase64.h>
#include <norvikinet/streams/EInetBase64Streams.h>
#include <norvikinet/streams/EInetDecodeFIStream.h>
#include <norvikinet/streams/EInetEncodeFOStream.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>
#include <norvikinet/streams/EInetFifoBuffers.h>
#include <norvikinet/streams/EInetFileIStream.h>
#include <norvikinet/streams/EInetFileOStream.h>
#include <norvikinet/streams/EInetFilterStreams.h>
#include <norvikinet/streams/EInetForkFOStream.h>
#include <norvikinet/streams/EInetIStream.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>
#include <norvikinet/streams/EInetLimitedLengthFOStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>
#include <norvikinet/streams/EInetOStream.h>
#include <norvikinet/streams/EInetOutputDebugFIStream.h>
#include <norvikinet/streams/EInetOutputDebugOStream.h>
#include <norvikinet/streams/EInetQuotedPrintableStreams.h>
#include <norvikinet/streams/EInetSocketIOStream.h>
#include <norvikinet/streams/EInetSocketIStream.h>
#include <norvikinet/streams/EInetSocketOStream.h>
#include <norvikinet/streams/EInetStdOutOStream.h>
#include <norvikinet/streams/EInetStreamPosition.h>
#include <norvikinet/streams/EInetUUStreams.h>

#include <norvikinet/url/EFTPProxy.h>
#include <norvikinet/url/EHTTPProxy.h>
#include <norvikinet/url/EInetProxy.h>
#include <norvikinet/url/EInetURL.h>
#include <norvikinet/url/ESaveInetConfig.h>
#include <norvikinet/url/NorvikWebIdent.h>

#include <norvikinet/mime/EHTTP.h>
#include <norvikinet/mime/EHTTPHeader.h>
#include <norvikinet/mime/EHTTPStatusLine.h>
#include <norvikinet/mime/EInetHTTPExceptions.h>
#include <norvikinet/mime/EMimeDoc.h>
#include <norvikinet/mime/EMimeHeader.h>
#include <norvikinet/mime/EMimeHeaderLine.h>
#include <norvikinet/mime/EMimeHeaderLineDates.h>
#include <norvikinet/mime/EMimeHeaderLineURLs.h>
#include <norvikinet/mime/EMimeHeaderLines.h>
#include <norvikinet/mime/EMimePart.h>
#include <norvikinet/mime/EMimePartFile.h>
#include <norvikinet/mime/EMimePartTyped.h>
#include <norvikinet/mime/ENTLMSession.h>

#include <norvikinet/http_client/EHTTPClient.h>
#include <norvikinet/http_client/EHTTPReadResponse.h>
#include <norvikinet/http_client/EHTTPSendRequest.h>
#include <norvikinet/http_client/EWinHTTPClient.h>
#include <norvikinet/http_client/EWinHTTPHandle.h>

#include <norvikinet/http_server/EFileVersion.h>
#include <norvikinet/http_server/EHTTPReadRequest.h>
#include <norvikinet/http_server/EHTTPSendResponse.h>
#include <norvikinet/http_server/EHTTPServer.h>
#include <norvikinet/http_server/EHTTPServerLog.h>
#include <norvikinet/http_server/EHTTPServerPageBase.h>
#include <norvikinet/http_server/EHTTPServerPageNode.h>
#include <norvikinet/http_server/EHTTPServerPageStaticFile.h>
#include <norvikinet/http_server/EIdleMessageManager.h>
#include <norvikinet/http_server/ERegKey.h>
#include <norvikinet/http_server/ERegValue.h>
#include <norvikinet/http_server/IHTTPServerFilter.h>
#include <norvikinet/http_server/IHTTPServerPage.h>
#include <norvikinet/http_server/RecurseCreateDirectory.h>
#include <norvikinet/http_server/sIntrusionInfos.h>

#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/mail/EInternetMailSender.h>
#include <norvikinet/mail/ESMTPFinder.h>
