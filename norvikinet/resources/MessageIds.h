// The ids of the library's messages: the strings of its string table, and the ids that its
// exceptions carry (EInetException::Id()). The numbers are part of the API and never change;
// applications compare an exception's id with these names. Constants only, no state.
#pragma once

namespace norvik::msg {

// Files.
/// "Error accessing file: %s", with the file error's description.
inline constexpr unsigned int kFileError = 28130;
/// A file error without a description.
inline constexpr unsigned int kFileErrorNoDescription = 28131;

// Character encodings.
/// UTF-8 decoding: a continuation byte where a sequence should start.
inline constexpr unsigned int kUtf8EmptySequence = 28132;
/// UTF-8 decoding: a sequence cut short by a byte that is no continuation byte.
inline constexpr unsigned int kUtf8BadContinuation = 28133;
/// UTF-8 decoding: a sequence longer than its code point needs (an overlong form).
inline constexpr unsigned int kUtf8Overlong = 28134;
/// An encoding the library does not implement.
inline constexpr unsigned int kEncodingNotImplemented = 28135;

// Streams.
/// A device refused bytes without saying why.
inline constexpr unsigned int kWriteFailed = 28136;
/// Quoted-printable decoding: a byte that is not allowed in the text.
inline constexpr unsigned int kQpInvalidCharacter = 28137;
/// Quoted-printable decoding: a malformed escape.
inline constexpr unsigned int kQpUnknownCharacter = 28138;
/// No encoding could be found for a document.
inline constexpr unsigned int kEncodingUndetermined = 28139;

// HTTP and the network.
/// A malformed HTTP status line.
inline constexpr unsigned int kHttpBadStatusLine = 28140;
/// The server's address was not found.
inline constexpr unsigned int kServerNotFound = 28141;
/// A time-out expired.
inline constexpr unsigned int kTimeout = 28142;
/// More bytes written than a length-limited output allows.
inline constexpr unsigned int kTooMuchDataSent = 28143;
/// A proxy protocol the client does not support.
inline constexpr unsigned int kProxyProtocolUnsupported = 28144;
/// "The HTTP server returned error %d", with the status code.
inline constexpr unsigned int kHttpStatusError = 28145;
/// The user abandoned an operation.
inline constexpr unsigned int kCancelled = 28146;

// The embedded server's intrusion notices.
/// An intrusion attempt was detected on the HTTP server.
inline constexpr unsigned int kIntrusionDetected = 28147;
inline constexpr unsigned int kIntrusionRemoteAccess = 28148;
inline constexpr unsigned int kIntrusionRequestTooLarge = 28149;
/// "The HTTP server returned an error: %s (%d)", with the reason phrase and the code.
inline constexpr unsigned int kHttpStatusErrorWithReason = 28150;
inline constexpr unsigned int kIntrusionSyntaxError = 28151;
inline constexpr unsigned int kIntrusionInvalidRequest = 28152;
inline constexpr unsigned int kIntrusionInvalidReferer = 28153;
inline constexpr unsigned int kIntrusionInconsistentHeader = 28154;
/// Labels of an intrusion notice's fields.
inline constexpr unsigned int kIntrusionLabelType = 28155;
inline constexpr unsigned int kIntrusionLabelAddress = 28156;
inline constexpr unsigned int kIntrusionLabelClient = 28157;
inline constexpr unsigned int kIntrusionLabelUri = 28158;
inline constexpr unsigned int kIntrusionLabelMethod = 28159;
inline constexpr unsigned int kIntrusionLabelHeader = 28160;
/// "The message type '%s' returned by the server is not supported", with the content type.
inline constexpr unsigned int kUnsupportedContentType = 28161;

/// "System error: %d": the text of an error code that neither a message table nor the
/// system knows, with the code as a signed decimal.
inline constexpr unsigned int kUnknownSystemError = 64012;

/// Every id above, in ascending order.
inline constexpr unsigned int kAll[] = {
    kFileError,
    kFileErrorNoDescription,
    kUtf8EmptySequence,
    kUtf8BadContinuation,
    kUtf8Overlong,
    kEncodingNotImplemented,
    kWriteFailed,
    kQpInvalidCharacter,
    kQpUnknownCharacter,
    kEncodingUndetermined,
    kHttpBadStatusLine,
    kServerNotFound,
    kTimeout,
    kTooMuchDataSent,
    kProxyProtocolUnsupported,
    kHttpStatusError,
    kCancelled,
    kIntrusionDetected,
    kIntrusionRemoteAccess,
    kIntrusionRequestTooLarge,
    kHttpStatusErrorWithReason,
    kIntrusionSyntaxError,
    kIntrusionInvalidRequest,
    kIntrusionInvalidReferer,
    kIntrusionInconsistentHeader,
    kIntrusionLabelType,
    kIntrusionLabelAddress,
    kIntrusionLabelClient,
    kIntrusionLabelUri,
    kIntrusionLabelMethod,
    kIntrusionLabelHeader,
    kUnsupportedContentType,
    kUnknownSystemError,
};

}  // namespace norvik::msg
