// Intrusion records and the exceptions that carry them out of a connection worker.
#include <norvikinet/http_server/sIntrusionInfos.h>

#include <norvikinet/http_server/detail/EInetIntrusionExceptions.h>
#include <norvikinet/platform/SockAddrIn.h>
#include <norvikinet/resources/MessageIds.h>

#include <gtest/gtest.h>

namespace norvik {
namespace {

platform::SockAddrStorage Address(unsigned char last)
{
    platform::SockAddrStorage a;
    platform::SetIPv4(a.Get(), 10, 1, 2, last, 5000);
    return a;
}

TEST(sIntrusionInfosTest, DefaultAndCopies)
{
    const sIntrusionInfos empty;
    EXPECT_EQ(empty.type, sIntrusionInfos::IntrusionInvalidRequest);
    EXPECT_EQ(empty.AddressValue(), 0u);
    EXPECT_TRUE(empty.uri.IsEmpty());
    EXPECT_TRUE(empty.method.IsEmpty());
    EXPECT_EQ(empty.header.Size(), 0u);

    sIntrusionInfos full;
    full.type = sIntrusionInfos::IntrusionInvalidReferer;
    full.address = Address(7);
    full.uri = "/form";
    full.method = "POST";
    full.header.Add("Referer: http://evil.example/");
    sIntrusionInfos copy(full);
    sIntrusionInfos assigned;
    assigned = full;
    // One pass covers the copy constructor and the other the assignment, which starts from a
    // default record and so must replace each field tested here.
    for (const sIntrusionInfos* c : {&copy, &assigned}) {
        EXPECT_EQ(c->type, sIntrusionInfos::IntrusionInvalidReferer);
        // The cast drops const so that Get() can be called through the const pointer. Both records
        // are declared non-const, so the language allows it.
        EXPECT_EQ(platform::DottedAddressOf(const_cast<sIntrusionInfos*>(c)->address.Get()),
                  Chaine("10.1.2.7"));
        EXPECT_EQ(c->uri, Chaine("/form"));
        EXPECT_EQ(c->method, Chaine("POST"));
        EXPECT_EQ(c->header.Size(), 1u);
    }
}

TEST(sIntrusionInfosTest, Exceptions)
{
    // The text must not be empty, or the message comparisons below would also hold for exceptions
    // that carry no text.
    const Chaine intrusion = LoadString(msg::kIntrusionDetected);
    ASSERT_FALSE(intrusion.IsEmpty());
    auto address = Address(9);
    {
        SCOPED_TRACE("remote");
        const detail::EInetIntrusionRemoteException e(address.Get());
        EXPECT_EQ(e.Id(), msg::kIntrusionDetected);
        EXPECT_EQ(e.Message(), intrusion);
        EXPECT_EQ(e.Infos().type, sIntrusionInfos::IntrusionRemote);
        EXPECT_EQ(e.Infos().AddressValue(), platform::NetworkOrderAddressOf(address.Get()));
        EXPECT_TRUE(e.Infos().uri.IsEmpty());
        const detail::EInetIntrusionException& base = e;
        // Copying through the base reference slices the derived part off, so the type and the
        // infos have to live in the base to survive it.
        const detail::EInetIntrusionException copy(base);
        EXPECT_EQ(copy.Infos().type, sIntrusionInfos::IntrusionRemote);
    }
    const struct {
        const char* name;
        bool tooLong;
    } kinds[] = {{"line too long", true}, {"bad request", false}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const EHTTPReadRequest::ExceptionBadRequestLineTooLong tooLong;
        const EHTTPReadRequest::ExceptionBadRequest bad;
        // Both refusals are bound through the same base reference without a copy, so the object
        // keeps its dynamic type. The static type is the same in both rounds, and only that
        // dynamic type can make LineTooLong() differ.
        const EHTTPReadRequest::ExceptionBadRequest& cause =
            k.tooLong ? static_cast<const EHTTPReadRequest::ExceptionBadRequest&>(tooLong) : bad;
        const detail::EInetIntrusionSyntaxException e(address.Get(), cause);
        EXPECT_EQ(e.Message(), intrusion + "\r\n\r\n");  // the refusals carry no message
        // Unlike the remote exception, which keeps the id of its message, this one has a text
        // composed from two parts and reports id 0.
        EXPECT_EQ(e.Id(), 0u);
        EXPECT_EQ(e.LineTooLong(), k.tooLong);
        EXPECT_EQ(e.Infos().type, sIntrusionInfos::IntrusionSyntax);
        EXPECT_EQ(e.Infos().AddressValue(), platform::NetworkOrderAddressOf(address.Get()));
        const detail::EInetIntrusionSyntaxException copy(e);
        EXPECT_EQ(copy.Message(), e.Message());
        EXPECT_EQ(copy.LineTooLong(), k.tooLong);
    }
}

}  // namespace
}  // namespace norvik
