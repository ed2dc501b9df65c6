// The warm PostScript engine (vistrel-ps): one Ghostscript interpreter, started once with the
// arguments a single drawing gives gs, drawing document after document for a batch. It is gs's own
// library (libgs, the code /usr/bin/gs runs), so a page comes out byte for byte as from gs itself.
//   vistrel-ps GS-ARGUMENT...
// Requests come on standard input, a socket: a fixed-size request, the document's descriptor attached.
// For each, the part of the document at offset, length bytes runs as one encapsulated job (gs's job
// server, with passwords drawn at random before the first document, so that no document
// can change what the next one finds), the device set to the request's resolution, the document
// cropped and its page shown as in a run of its own (GhostscriptJob.h); the answer
// on standard output is a header and the bytes of every page the job wrote (PNG files, one after
// another). The interpreter's own messages and the documents' prints go nowhere.
#include "platform/core/DescriptorIO.h"
#include "platform/core/ExecutionFence.h"
#include "platform/graphics/GhostscriptJob.h"
#include "platform/graphics/WarmEngineProtocol.h"

#include <ghostscript/iapi.h>
#include <ghostscript/ierrors.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace {

// The pages gs writes to its standard output (a file in memory in its place), taken after each job.
int pageOutput = -1;
// Where the answers go: the standard output we were given.
int answers = -1;
std::string pageBytes;
std::string messages; // the documents' prints and gs's messages, kept only for our own markers

// Whether the job read the interpreter's standard input: a document run from gs's standard input
// reads its own rest there, which a job cannot give it.
bool readInput = false;

int GSDLLCALL readNothing(void*, char*, int)
{
    readInput = true;
    return 0;
}

int GSDLLCALL dropOutput(void*, char const*, int length) { return length; }

// What the job wrote, from the file in memory, which is then emptied for the next one.
bool takePageBytes()
{
    std::fflush(stdout);
    pageBytes.clear();
    off_t end = ::lseek(pageOutput, 0, SEEK_END);
    if (end < 0)
        return false;
    pageBytes.resize(std::size_t(end));
    if (end > 0 && ::pread(pageOutput, pageBytes.data(), pageBytes.size(), 0) != end)
        return false;
    return ::ftruncate(pageOutput, 0) == 0 && ::lseek(pageOutput, 0, SEEK_SET) == 0;
}

// The line that says the job left (or tried to leave) its encapsulation, and whether it came.
std::string ownRunLine;
bool ownRunSaid = false;

int GSDLLCALL keepMessages(void*, char const* bytes, int length)
{
    // Only the tail can hold the job's closing marker; the line of a job leaving it may come earlier.
    messages.append(bytes, std::size_t(length));
    if (!ownRunSaid && !ownRunLine.empty() && messages.find(ownRunLine) != std::string::npos)
        ownRunSaid = true;
    if (messages.size() > 4096)
        messages.erase(0, messages.size() - 1024);
    return length;
}

std::string randomHex(std::size_t bytes)
{
    std::vector<unsigned char> random(bytes);
    if (::getrandom(random.data(), random.size(), 0) != ssize_t(random.size()))
        return {};
    std::string hex;
    char digits[3];
    for (unsigned char byte : random) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

// The random numbers' seed gs starts with (its rrand before any document), given again to every job.
long firstSeed = 1;

// Feeds text to the interpreter in the pieces its interface takes; false on an error other than
// its asking for more.
bool feed(void* gs, char const* text, std::size_t length)
{
    int exitCode = 0;
    while (length > 0) {
        unsigned piece = unsigned(std::min<std::size_t>(length, 60000));
        int code = gsapi_run_string_continue(gs, text, piece, 0, &exitCode);
        if (code < 0 && code != gs_error_NeedInput)
            return false;
        text += piece;
        length -= piece;
    }
    return true;
}

// Runs one document as a job; what the interpreter said of it.
vs::WarmOutcome runJob(void* gs, vs::WarmRequest const& request, int document)
{
    // Each job's markers are new. A document can find its own job's (they are in the procedure that runs
    // it) and print them, which changes only what its own job says of it: the job ends when the call
    // that runs it returns, not at a marker.
    std::string const marker = randomHex(16), skip = randomHex(16);
    if (marker.empty() || skip.empty())
        return vs::WarmOutcome::EngineFailed;
    // ^D first: a new encapsulated job, whatever the last one left. Then what a job's end does not
    // restore: the files earlier jobs left in gs's %ram% device are deleted (a file that stays,
    // or one too many to list, makes the engine end after this job) and the random numbers start
    // again from gs's first seed. The resolution is the device's, fixed as -r fixes it in a run of
    // one file (the engine runs with -dFIXEDRESOLUTION, so a document's own request is ignored
    // alike); the device is set up again only when the resolution changes, else its page is erased. What a run of one file may do and a job may not (startjob, exitserver,
    // setsystemparams: their passwords are set) says so, and is drawn again by a run of its own, as
    // is a document that runs ^D, which ends its job, or stops on an error. The document is read
    // from a stretch of the input exactly its length, cropped and its page shown as a run of its
    // own does (GhostscriptJob.h), then whatever of it was not read is skipped up to the skip mark.
    std::string const crop = request.crop ? vs::postScriptCropText({ request.box[0], request.box[1], request.box[2], request.box[3] }) : "";
    std::string const pages = "/VSPSPAGES" + marker;
    std::string const showPage = vs::postScriptShowPageText("//VSPSPAGES" + marker);
    char setup[4096];
    std::snprintf(setup, sizeof setup,
        "\004\n"
        "clear { [ (%%ram%%*) { dup length string copy } 4096 string filenameforall ] { deletefile } forall } stopped clear\n"
        "{ (%%ram%%*) { stop } 4096 string filenameforall } stopped { (\\nVSPSDIRTY %s\\n) print flush } if\n"
        "$error /newerror //false put %ld srand\n"
        "[%.6f %.6f] currentpagedevice /HWResolution get aload pop 2 index aload pop 3 -1 roll eq 3 1 roll eq and\n"
        "{ pop erasepage } { mark /HWResolution 3 -1 roll currentdevice putdeviceprops setdevice } ifelse\n"
        "userdict /startjob { (\\nVSPSOWN %s\\n) print flush //startjob } put\n"
        "userdict /setsystemparams { (\\nVSPSOWN %s\\n) print flush //setsystemparams } put\n"
        "serverdict /exitserver [ (\\nVSPSOWN %s\\n) /print load /flush load serverdict /exitserver get /exec load ] cvx put\n"
        "%s\n%s currentpagedevice /PageCount get def\n"
        "{"
        "  { currentfile << /EODCount %llu /EODString () >> /SubFileDecode filter run %s } stopped\n"
        "  currentfile << /EODCount 0 /EODString (%s) >> /SubFileDecode filter flushfile\n"
        "  { $error /newerror get { $error /errorname get /invalidaccess eq } { //true } ifelse\n"
        "    { (\\nVSPSSTOP %s\\n) } { (\\nVSPSERROR %s\\n) } ifelse }"
        " { (\\nVSPSDONE %s\\n) } ifelse print flush\n"
        "} exec\n",
        marker.c_str(), firstSeed, request.resolutionX, request.resolutionY, marker.c_str(), marker.c_str(), marker.c_str(),
        crop.c_str(), pages.c_str(), static_cast<unsigned long long>(request.length), showPage.c_str(), skip.c_str(),
        marker.c_str(), marker.c_str(), marker.c_str());
    messages.clear();
    readInput = false;
    ownRunLine = "\nVSPSOWN " + marker + "\n";
    ownRunSaid = false;
    int exitCode = 0;
    int begun = gsapi_run_string_begin(gs, 0, &exitCode);
    bool fed = (begun >= 0 || begun == gs_error_NeedInput) && feed(gs, setup, std::strlen(setup));
    std::vector<char> chunk(1 << 16);
    for (std::uint64_t done = 0; fed && done < request.length;) {
        std::size_t wanted = std::size_t(std::min<std::uint64_t>(request.length - done, chunk.size()));
        ssize_t count = ::pread(document, chunk.data(), wanted, off_t(request.offset + done));
        if (count <= 0)
            break; // the job ends early; the skip mark ends the stretch
        fed = feed(gs, chunk.data(), std::size_t(count));
        done += std::uint64_t(count);
    }
    std::string closing = "\n" + skip + "\n";
    fed = fed && feed(gs, closing.data(), closing.size());
    int code = gsapi_run_string_end(gs, 0, &exitCode);
    if (!fed || (code < 0 && code != gs_error_NeedInput) || !takePageBytes())
        return vs::WarmOutcome::EngineFailed;
    if (messages.find("\nVSPSDIRTY " + marker + "\n") != std::string::npos)
        return vs::WarmOutcome::EngineFailed;
    if (readInput || ownRunSaid)
        return vs::WarmOutcome::NeedsOwnRun;
    if (messages.find("\nVSPSDONE " + marker + "\n") != std::string::npos)
        return vs::WarmOutcome::Drawn;
    if (messages.find("\nVSPSERROR " + marker + "\n") != std::string::npos)
        return vs::WarmOutcome::DocumentFailed;
    // A stop with no error (quit, in a job) or refused access (startjob, exitserver) ends a job
    // otherwise than a run of one file; a job that ends without its marker did something a job should not.
    return vs::WarmOutcome::NeedsOwnRun;
}

}

int main(int argc, char** argv)
{
    // gs writes pages to the process's standard output itself: that becomes a file in memory.
    answers = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    pageOutput = ::memfd_create("vistrel-ps-pages", MFD_CLOEXEC);
    if (answers < 0 || pageOutput < 0 || ::dup2(pageOutput, 1) < 0)
        return 1;
    // No exec and no other file in memory from here on (ExecutionFence.h).
    if (vistrel_close_execution() != 0)
        return 1;
    void* gs = nullptr;
    if (gsapi_new_instance(&gs, nullptr) < 0)
        return 1;
    gsapi_set_stdio(gs, readNothing, dropOutput, keepMessages);
    gsapi_set_arg_encoding(gs, GS_ARG_ENCODING_UTF8);
    std::vector<char*> arguments(argv, argv + argc);
    if (gsapi_init_with_args(gs, int(arguments.size()), arguments.data()) < 0)
        return 1;
    // The passwords, before any document: without them no job can leave its encapsulation. Both:
    // while the system parameters' password is empty, gs takes any password as that one, which
    // admits a job to startjob and exitserver whatever the start-job password is.
    std::string startJob = randomHex(24), systemParameters = randomHex(24);
    std::string setPasswords = "<< /StartJobPassword (" + startJob + ") /SystemParamsPassword (" + systemParameters
        + ") >> setsystemparams\n";
    int exitCode = 0;
    if (startJob.empty() || systemParameters.empty() || gsapi_run_string(gs, setPasswords.c_str(), 0, &exitCode) < 0)
        return 1;

    // The seed a run of its own starts with, to give every job.
    messages.clear();
    if (gsapi_run_string(gs, "(\nVSPSSEED ) print rrand 32 string cvs print (\n) print flush\n", 0, &exitCode) < 0)
        return 1;
    auto seed = messages.find("\nVSPSSEED ");
    if (seed == std::string::npos || std::sscanf(messages.c_str() + seed + 10, "%ld", &firstSeed) != 1)
        return 1;

    vs::WarmRequest request {};
    int document = -1;
    while (vs::receiveWithDescriptor(0, &request, sizeof request, document)) {
        vs::WarmAnswer answer {};
        answer.outcome = document < 0 ? vs::WarmOutcome::EngineFailed : runJob(gs, request, document);
        if (document >= 0)
            ::close(document);
        if (answer.outcome != vs::WarmOutcome::Drawn)
            pageBytes.clear();
        answer.length = pageBytes.size();
        if (!vs::writeWhole(answers, &answer, sizeof answer) || !vs::writeWhole(answers, pageBytes.data(), pageBytes.size()))
            return 1;
        if (answer.outcome == vs::WarmOutcome::EngineFailed)
            return 1;
    }
    // The batch is over: the host has closed its end. Leaving is enough, gs's memory goes with us.
    std::_Exit(0);
}
