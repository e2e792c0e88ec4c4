#include "tests/support/TestCertificates.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tests/support/ChildProgram.h"
#include "tests/support/TestFiles.h"

namespace {

// Debian's openssl package; a fixed path, as the child of fork() in a program
// with threads may not search PATH before exec.
constexpr const char* kOpenssl = "/usr/bin/openssl";

// The configuration that `openssl req` and `openssl ca` read instead of the
// system's, so that nothing of the machine's own settings ends up in the
// certificates. Names are relative: openssl runs in the folder that holds
// them, and so no path ever has to be quoted for openssl's parser.
constexpr const char* kConfiguration = R"(
[ req ]
distinguished_name = request_names

[ request_names ]

[ ca ]
default_ca = authority

[ authority ]
database = index.txt
new_certs_dir = issued
serial = serial
default_md = sha256
policy = any_names
unique_subject = no
copy_extensions = none
email_in_dn = no

[ any_names ]
commonName = supplied

[ authority_extensions ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[ localhost_extensions ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1

[ wrong_host_extensions ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:wrong.example

[ self_signed_extensions ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
subjectAltName = DNS:localhost, IP:127.0.0.1
)";

// Wide enough that no test runs outside it, yet a fixed span, so a
// certificate made today and one made next year read the same.
constexpr const char* kValidFrom = "20000101000000Z";
constexpr const char* kValidUntil = "20991231235959Z";
constexpr const char* kExpiredFrom = "20200101000000Z";
constexpr const char* kExpiredUntil = "20201231235959Z";

// Runs openssl with these arguments, in `folder` unless it is empty, and
// returns what it printed, errors and all; throws if it fails. Arguments go
// to exec as they are: no shell sees them.
std::string RunOpenssl(const std::string& folder, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {kOpenssl};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const FinishedProgram openssl = RunProgram(command, {.folder = folder});
    if (!openssl.Succeeded()) {
        std::string line = kOpenssl;
        for (const std::string& argument : arguments)
            line += " " + argument;
        throw std::runtime_error(line + " failed (status " + std::to_string(openssl.status) + "): " + openssl.output);
    }
    return openssl.output;
}

std::string MakeKey(const std::string& folder, const std::string& name, bool rsa)
{
    const std::string file = name + ".key";
    if (rsa)
        RunOpenssl(folder, {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", file});
    else
        RunOpenssl(folder,
                   {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", file});
    return file;
}

// A request from a new key, then the certificate: signed by the authority,
// or by the request's own key if `selfSigned`.
CertificateFiles MakeCertificate(const std::string& folder, const std::string& name, const std::string& commonName,
                                 const std::string& extensions, const char* from, const char* until,
                                 bool selfSigned, bool rsa = false)
{
    const std::string key = MakeKey(folder, name, rsa);
    const std::string request = name + ".csr";
    const std::string certificate = name + ".pem";
    RunOpenssl(folder,
               {"req", "-new", "-config", "openssl.cnf", "-key", key, "-subj", "/CN=" + commonName, "-out", request});
    std::vector<std::string> sign = {"ca", "-batch", "-config", "openssl.cnf", "-rand_serial", "-notext",
                                     "-in", request, "-out", certificate, "-extensions", extensions,
                                     "-startdate", from, "-enddate", until};
    if (selfSigned)
        sign.insert(sign.end(), {"-selfsign", "-keyfile", key});
    else
        sign.insert(sign.end(), {"-cert", "authority.pem", "-keyfile", "authority.key"});
    RunOpenssl(folder, sign);
    return {folder + "/" + certificate, folder + "/" + key};
}

} // namespace

TestCertificates::TestCertificates()
{
    const std::string folder = MakeTempFolder();
    WriteFile(folder + "/openssl.cnf", kConfiguration);
    WriteFile(folder + "/index.txt", "");
    std::filesystem::create_directories(folder + "/issued");

    const CertificateFiles authority = MakeCertificate(folder, "authority", "Tolvark test authority",
                                                       "authority_extensions", kValidFrom, kValidUntil, true);
    m_authority = authority.certificate;
    m_good = MakeCertificate(folder, "good", "localhost", "localhost_extensions", kValidFrom, kValidUntil, false);
    m_goodRsa = MakeCertificate(folder, "good-rsa", "localhost", "localhost_extensions", kValidFrom, kValidUntil,
                                false, true);
    m_expired =
        MakeCertificate(folder, "expired", "localhost", "localhost_extensions", kExpiredFrom, kExpiredUntil, false);
    m_wrongHost = MakeCertificate(folder, "wrong-host", "wrong.example", "wrong_host_extensions", kValidFrom,
                                  kValidUntil, false);
    m_selfSigned = MakeCertificate(folder, "self-signed", "localhost", "self_signed_extensions", kValidFrom,
                                   kValidUntil, true);
}

const TestCertificates& TestCertificates::Shared()
{
    static const TestCertificates certificates;
    return certificates;
}

std::string TestCertificates::Fingerprint(const std::string& certificateFile)
{
    const std::string output =
        RunOpenssl({}, {"x509", "-noout", "-fingerprint", "-sha256", "-in", certificateFile});
    // "sha256 Fingerprint=AB:CD:...": OpenSSL 1.1 spelled the name in capitals.
    const std::string::size_type start = output.find("Fingerprint=");
    if (start == std::string::npos)
        throw std::runtime_error("no fingerprint from openssl: " + output);
    const std::string::size_type from = start + std::string("Fingerprint=").size();
    return output.substr(from, output.find_first_of("\r\n", from) - from);
}
