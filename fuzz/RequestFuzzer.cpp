// The decoding of request bodies by the real service on an SQLite demo database: records,
// apply and method calls of a logged-in user, from the body as the HTTP front has read it to
// the answer's text.
#include "appserver/HttpRoutes.h"
#include "appserver/Service.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace tarvel::appserver;
using nlohmann::json;

namespace {

// Applies change the database: it starts again from its first copy this often, so that the
// tables stay small and a finding does not depend on a long history.
constexpr std::size_t kRestoreEvery = 20000;

const char *const kProviders[] = {"DtsPNmDrdoc", "DtsPNmContr", "DtsPEmpleado", "DtsPNmDcado",
                                  "DtsGnEmpre",  "DtsPError",   "DtsPGnUempr",  "DtsPTemporal",
                                  "DtsPEmpresa", "DtsPNotas"};
constexpr std::size_t kProviderCount = std::size(kProviders);
// Login is left out: each try costs a password hash.
const char *const kMethods[] = {"BuscarPathProgramaArreglo", "NoSuchMethod"};
constexpr std::size_t kRouteCount = 2 * kProviderCount + std::size(kMethods);

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_request: %s\n", what);
        std::abort();
    }
}

std::string route(std::uint8_t selector)
{
    const std::size_t n = selector % kRouteCount;
    if (n < kProviderCount)
        return std::string("/v1/providers/") + kProviders[n] + "/records";
    if (n < 2 * kProviderCount)
        return std::string("/v1/providers/") + kProviders[n - kProviderCount] + "/apply";
    return std::string("/v1/methods/") + kMethods[n - 2 * kProviderCount];
}

std::string randomHex()
{
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string hex;
    for (int i = 0; i < 16; ++i)
        hex += "0123456789abcdef"[static_cast<unsigned char>(random.get()) % 16];
    return hex;
}

class Fixture
{
public:
    Fixture()
    {
        const char *shm = "/dev/shm";
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::filesystem::is_directory(shm) ? shm : (tmp ? tmp : "/tmp");
        pattern += "/tarvel-fuzz-XXXXXX";
        require(mkdtemp(pattern.data()) != nullptr, "cannot make a temporary folder");
        m_folder = pattern;
        m_file = m_folder + "/tarvel.db";
        m_password = randomHex();
        setenv("TARVEL_DEMO_PASSWORD", m_password.c_str(), 1);
        initDatabase("sqlite:" + m_file, true);
        std::filesystem::copy_file(m_file, m_folder + "/first.db");
        open();
    }

    ~Fixture()
    {
        m_service.reset();
        std::filesystem::remove_all(m_folder);
    }

    // Without a session of its own, the call carries the demo user's.
    HttpAnswer answer(HttpCall call)
    {
        if (++m_calls % kRestoreEvery == 0)
            restore();
        const std::string authorization = "Bearer " + m_token;
        if (call.authorization.empty())
            call.authorization = authorization;
        return answerCall(*m_service, call);
    }

private:
    void open()
    {
        m_service = Service::open("sqlite:" + m_file);
        const std::string body = json({{"user", "DEMO"}, {"password", m_password}}).dump();
        const HttpAnswer login = answerCall(*m_service, {"POST", "/v1/login", {}, body});
        require(login.status == 200, "the demo user cannot log in");
        m_token = json::parse(login.body)["token"];
    }

    void restore()
    {
        m_service.reset();
        for (const char *suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(m_file + suffix);
        std::filesystem::copy_file(m_folder + "/first.db", m_file);
        open();
    }

    std::string m_folder;
    std::string m_file;
    std::string m_password;
    std::string m_token;
    std::unique_ptr<Service> m_service;
    std::size_t m_calls = 0;
};

Fixture *fixture;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fixture = new Fixture;
    std::atexit([] { delete fixture; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string path = route(data[0]);
    HttpCall call{"POST", path, {}, {reinterpret_cast<const char *>(data + 1), size - 1}};
    // One selector in sixteen goes with a token that no session has.
    if (data[0] >= 0xF0)
        call.authorization = "Bearer 0";

    const HttpAnswer answer = fixture->answer(call);
    require(answer.status != 500, "a request was answered as a server fault");
    require(answer.status >= 200 && answer.status < 600, "no HTTP status");
    const json body = json::parse(answer.body, nullptr, false);
    require(body.is_object(), "an answer that is no JSON object");
    require(answer.status == 200 || body.contains("error"), "an error without its text");
    return 0;
}
