#include "net/WebResponse.h"

#include "base/TextConversion.h"
#include "json/BlockAllocator.h"
#include "json/JsonMember.h"
#include "net/WebClientResponse.h"
#include "platform/HeldSecrets.h"

#include <string>

namespace NexluminaBootStrapper {
namespace {

constexpr uint32_t parseBlockSize = 1024;

// The body's first bytes as text, cut before a character that would not fit whole, and "..."
// when anything was left out: a reply may be megabytes long. The message may reach a log line, so
// the secrets that the process holds are hidden before the cut, and the cut splits none of them.
String BodyText(const Array<uint8_t>& body)
{
    const std::string_view bytes(reinterpret_cast<const char*>(body.Data()), body.Count());
    return String(Os::QuotedStart(bytes, WebResponse::QuotedBodyBytes).c_str());
}

} // namespace

std::unique_ptr<WebResponse> WebResponse::FromClient(const WebClientResponse& result)
{
    if (result.status != WebClientResponse::StatusOk) {
        return FromHttpError(result);
    }
    Array<uint8_t> text(result.body);
    return FromText(text, result.url);
}

std::unique_ptr<WebResponse> WebResponse::FromText(Array<uint8_t>& text, const String& url)
{
    text.Add(0);
    return FromBytes(reinterpret_cast<char*>(text.Data()), url);
}

std::unique_ptr<WebResponse> WebResponse::Unreadable(const String& message, const String& url)
{
    auto response = std::make_unique<WebResponse>();
    response->SetError(0, message, url);
    return response;
}

std::unique_ptr<WebResponse> WebResponse::FromBytes(char* text, const String& url)
{
    auto response = std::make_unique<WebResponse>();
    BlockAllocator allocator(parseBlockSize);
    char* errorPosition = nullptr;
    const char* errorText = nullptr;
    int32_t errorLine = 0;
    if (!response->body_.Parse(text, errorPosition, errorText, errorLine, allocator)) {
        response->isError_ = true;
    }
    if (WideCompareNoCase(response->GetString(String(u"type")).CStr(), u"Error") == 0) {
        response->isError_ = true;
        response->AddString(String(u"url"), url);
    }
    return response;
}

std::unique_ptr<WebResponse> WebResponse::FromHttpError(const WebClientResponse& result)
{
    auto response = std::make_unique<WebResponse>();
    const String message = String(u"HTTP Error ") + IntToString(result.status) + u"\r\n Status Text: '" +
                           result.statusText + u"\r\n ResponseBody: '" + BodyText(result.body) + u"'";
    response->SetError(result.status, message, result.url);
    return response;
}

JsonMember* WebResponse::FindMember(const String& name) const
{
    return body_.FindMember(name);
}

int32_t WebResponse::GetInt(const String& name) const
{
    return body_.GetInt(name);
}

String WebResponse::GetString(const String& name) const
{
    return body_.GetString(name);
}

void WebResponse::AddString(const String& name, const String& value)
{
    auto member = std::make_unique<JsonMember>(name);
    member->GetValue().SetString(value);
    body_.AddMember(member.release());
}

void WebResponse::AddInt(const String& name, int32_t value)
{
    auto member = std::make_unique<JsonMember>(name);
    member->GetValue().SetInt(value);
    body_.AddMember(member.release());
}

void WebResponse::SetError(int32_t errorCode, const String& message, const String& url)
{
    isError_ = true;
    AddString(String(u"type"), String(u"Error"));
    AddInt(String(u"errorCode"), errorCode);
    AddString(String(u"message"), message);
    AddString(String(u"url"), url);
}

MethodCallException FailureOf(const WebResponse& reply)
{
    return MethodCallException(reply.GetInt(String(u"errorCode")), reply.GetString(String(u"message")),
                               reply.GetString(String(u"url")));
}

bool ReadWebMethodReply(const WebResponse& reply, MethodCallException& exception)
{
    const JsonMember* error = reply.FindMember(String(u"Error"));
    // A JSON null "Error" holds no object and means no error.
    if (const JsonObject* server = error == nullptr ? nullptr : error->GetValue().GetObject()) {
        exception = MethodCallException(0, server->GetString(String(u"Message")), server->GetString(String(u"Name")));
        return true;
    }
    if (reply.IsError()) {
        exception = FailureOf(reply);
        return true;
    }
    return false;
}

} // namespace NexluminaBootStrapper
