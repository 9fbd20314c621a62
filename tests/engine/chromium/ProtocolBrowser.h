#pragma once

#include "engine/ProtocolJson.h"
#include "platform/ProgramPath.h"
#include "tests/support/BrowserProgram.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace NexluminaBootStrapper::Testing {

// A program named as the browser is that speaks the protocol itself on its pipe: it answers the
// first call of each method given, with the result given, and no other, and writes the events
// given for a method, without an answer, when the first call of it comes; once it has given them
// all it adds a line to the folder's "answered" and then does as told. Each start adds a line to
// the folder's "starts". With `firstOnly`, only the first start does so, and later ones run the
// real browser.
class ProtocolBrowser : public BrowserProgram {
public:
    enum class Then {
        // Writes small messages without end, and reads nothing more.
        Flood,
        // Reads all that comes, and answers nothing.
        Silent,
        // Reads nothing more; the script goes on with `after`.
        Stop,
        // Reads at most 64 KiB at a time, each once the shell commands `after` (a hold) have run,
        // and answers nothing.
        Trickle,
        // Reads all that comes, and answers each call of the browser's own Browser.getVersion,
        // none of a view's session; each answer adds a line to "answered".
        AnswerItself,
        // Once a script is evaluated, writes `after` ("<count> <bytes>") console messages of the
        // session S1, each of the bytes given, as the browser writes them (the session last); then
        // reads all and answers nothing.
        PageFlood,
    };

    // `after`: the shell commands that follow once the answers are given, for Then::Stop.
    // `events`: {method: [message, ...]}.
    ProtocolBrowser(const std::filesystem::path& folder, const Engine::Json& answers, Then then,
                    const std::string& after = "", bool firstOnly = false,
                    const Engine::Json& events = Engine::Json::object())
        : BrowserProgram(folder, Body(folder, answers, events, then, after, firstOnly))
    {
    }

    // How many starts have given their answers.
    int Answered() const { return Lines("answered"); }

    // What a start answers to become the browser of one view: its first call, and the making of
    // the view's target and session.
    static Engine::Json OneView()
    {
        return {{"Target.setDiscoverTargets", Engine::Json::object()},
                {"Target.createTarget", {{"targetId", "T1"}}},
                {"Target.attachToTarget", {{"sessionId", "S1"}}}};
    }
    // What gives the view of OneView a document, once it has asked for its page's scripts: the
    // main frame's script context, of the origin given.
    static Engine::Json ViewDocument(const std::string& origin)
    {
        const Engine::Json context = {{"id", 1},
                                      {"origin", origin},
                                      {"name", ""},
                                      {"uniqueId", "U1"},
                                      {"auxData", {{"frameId", "T1"}, {"isDefault", true}, {"type", "default"}}}};
        return {{"Runtime.enable", Engine::Json::array({{{"method", "Runtime.executionContextCreated"},
                                                          {"sessionId", "S1"},
                                                          {"params", {{"context", context}}}}})}};
    }

private:
    static std::string Body(const std::filesystem::path& folder, const Engine::Json& answers,
                            const Engine::Json& events, Then then, const std::string& after, bool firstOnly)
    {
        const char* modes[] = {"flood", "silent", "stop", "trickle", "itself", "pageflood"};
        const char* mode = modes[static_cast<int>(then)];
        const std::string script = R"py(
import json, os, sys
answers = json.loads(sys.argv[1])
taken = b""
def calls():
    global taken
    while True:
        while b"\0" not in taken:
            chunk = os.read(3, 65536)
            if not chunk:
                sys.exit(0)
            taken += chunk
        text, _, taken = taken.partition(b"\0")
        yield json.loads(text)
events = json.loads(sys.argv[4])
reading = calls()
while answers or events:
    call = next(reading)
    if call["method"] in answers:
        result = answers.pop(call["method"])
        os.write(4, json.dumps({"id": call["id"], "result": result}).encode() + b"\0")
    for event in events.pop(call["method"], []):
        os.write(4, json.dumps(event).encode() + b"\0")
with open(sys.argv[3], "a") as answered:
    answered.write("answered\n")
if sys.argv[2] == "flood":
    messages = (b'{}\0{"method":"Target.targetInfoChanged","params":{"targetInfo":{"targetId":"T0"}}}\0') * 1000
    while True:
        os.write(4, messages)
elif sys.argv[2] == "trickle":
    while True:
        os.system(sys.argv[5])
        if not os.read(3, 65536):
            sys.exit(0)
elif sys.argv[2] == "itself":
    for call in reading:
        if call["method"] == "Browser.getVersion" and "sessionId" not in call:
            os.write(4, json.dumps({"id": call["id"], "result": {"product": "stand-in"}}).encode() + b"\0")
            with open(sys.argv[3], "a") as answered:
                answered.write("answered\n")
elif sys.argv[2] == "pageflood":
    count, size = (int(word) for word in sys.argv[5].split())
    def console(text):
        return ('{"method":"Runtime.consoleAPICalled","params":{"type":"log","args":[{"type":"string","value":"'
                + text + '"}],"executionContextId":1,"timestamp":0},"sessionId":"S1"}').encode()
    message = console("x" * (size - len(console(""))))
    while next(reading)["method"] != "Runtime.evaluate":
        pass
    for _ in range(count):
        os.write(4, message + b"\0")
    for call in reading:
        pass
elif sys.argv[2] == "silent":
    for call in reading:
        pass
)py";
        const std::string run = "python3 -c " + Quoted(script) + " " + Quoted(answers.dump()) + " " + mode + " " +
                                Quoted((folder / "answered").string()) + " " + Quoted(events.dump()) + " " +
                                Quoted(after) + "\n" + (then == Then::Stop ? after : "");
        if (!firstOnly) {
            return run;
        }
        const std::string real = Os::FindProgramOnPath("chromium-headless-shell");
        if (real.empty()) {
            throw std::runtime_error("no chromium-headless-shell on the PATH");
        }
        return "if mkdir " + Quoted((folder / "first").string()) + " 2>/dev/null; then\n" + run + "exit 0\nfi\nexec " +
               Quoted(real) + " \"$@\"\n";
    }

    // The text as one word of a POSIX shell.
    static std::string Quoted(const std::string& text)
    {
        std::string quoted = "'";
        for (const char c : text) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return quoted + "'";
    }
};

} // namespace NexluminaBootStrapper::Testing
