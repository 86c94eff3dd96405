// SPDX-License-Identifier: MIT
// The Windows builds of the libraries behind server lists and address-book sync load and work
// under Windows' own networking and TLS: libpq with OpenSSL, libcurl with Schannel (against a
// local HTTP server and a local TLS server whose certificate only a CA file trusts), and
// libxml2 reading a WebDAV answer. The servers are threads of this test on 127.0.0.1.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <curl/curl.h>
#include <libpq-fe.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

void startWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    ASSERT_TRUE(started);
}

// A server on 127.0.0.1 that hands its first connection to `serve`, in a thread of its own,
// and gives up after ten seconds without one.
class OneConnectionServer {
  public:
    explicit OneConnectionServer(std::function<void(SOCKET)> serve) {
        startWinsock();
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        const bool listening =
            listener_ != INVALID_SOCKET &&
            bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            listen(listener_, 1) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        EXPECT_TRUE(listening) << "no local server: " << WSAGetLastError();
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, serve = std::move(serve)] {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(listener_, &ready);
            timeval wait{10, 0};
            if (select(0, &ready, nullptr, nullptr, &wait) != 1) {
                return;
            }
            const SOCKET client = accept(listener_, nullptr, nullptr);
            if (client != INVALID_SOCKET) {
                serve(client);
                closesocket(client);
            }
        });
    }
    OneConnectionServer(const OneConnectionServer&) = delete;
    OneConnectionServer& operator=(const OneConnectionServer&) = delete;
    ~OneConnectionServer() {
        thread_.join();
        closesocket(listener_);
    }

    [[nodiscard]] int port() const { return port_; }

  private:
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread thread_;
};

// A port of 127.0.0.1 that was free a moment ago: nothing listens there.
int freePort() {
    startWinsock();
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    const bool bound = probe != INVALID_SOCKET &&
                       bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    closesocket(probe);
    return bound ? ntohs(address.sin_port) : 0;
}

// Reads from `read` (which returns the bytes it got, 0 or less at the end) up to the end of an
// HTTP request's header.
std::string readRequestHeader(const std::function<int(char*, int)>& read) {
    std::string request;
    std::array<char, 4096> buffer{};
    while (request.find("\r\n\r\n") == std::string::npos) {
        const int got = read(buffer.data(), static_cast<int>(buffer.size()));
        if (got <= 0) {
            break;
        }
        request.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return request;
}

std::string httpResponse(std::string_view status, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Type: application/xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

void sendAll(SOCKET to, std::string_view data) {
    while (!data.empty()) {
        const int sent = send(to, data.data(), static_cast<int>(data.size()), 0);
        if (sent <= 0) {
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// ---- libpq and OpenSSL ----------------------------------------------------------------------

TEST(Libpq, IsTheThreadSafeVersion15BuiltWithOpenSsl) {
    EXPECT_EQ(PQlibVersion() / 10000, 15);
    EXPECT_EQ(PQisthreadsafe(), 1);
    const char* library = PQsslAttribute(nullptr, "library");
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(library, "OpenSSL");
}

struct ConninfoCase {
    const char* name;
    const char* conninfo;
    std::map<std::string, std::string> expected;
};

TEST(Libpq, ParsesTheConnectionStringsItReadsOnLinux) {
    const ConninfoCase cases[] = {
        {"URI with TLS options and an escaped password",
         "postgresql://anna:s%40cret@127.0.0.1:5433/office?sslmode=verify-full&"
         "sslrootcert=C%3A%5Ccerts%5Croot.crt&connect_timeout=10",
         {{"user", "anna"},
          {"password", "s@cret"},
          {"host", "127.0.0.1"},
          {"port", "5433"},
          {"dbname", "office"},
          {"sslmode", "verify-full"},
          {"sslrootcert", R"(C:\certs\root.crt)"},
          {"connect_timeout", "10"}}},
        {"postgres:// with a socket folder",
         "postgres:///office?host=/run/postgresql",
         {{"host", "/run/postgresql"}, {"dbname", "office"}}},
        {"keywords with a service",
         "service=office user='Zoë'",
         {{"service", "office"}, {"user", "Zoë"}}},
    };
    for (const ConninfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        char* error = nullptr;
        PQconninfoOption* options = PQconninfoParse(c.conninfo, &error);
        ASSERT_NE(options, nullptr) << (error ? error : "");
        std::map<std::string, std::string> found;
        for (const PQconninfoOption* o = options; o->keyword; ++o) {
            if (o->val) {
                found[o->keyword] = o->val;
            }
        }
        PQconninfoFree(options);
        for (const auto& [keyword, value] : c.expected) {
            EXPECT_EQ(found[keyword], value) << keyword;
        }
    }
}

TEST(Libpq, RefusesAMalformedConnectionStringWithAMessage) {
    for (const char* conninfo :
         {"postgresql://[::1", "host='unterminated", "sslmode", "nosuchoption=1"}) {
        SCOPED_TRACE(conninfo);
        char* error = nullptr;
        PQconninfoOption* options = PQconninfoParse(conninfo, &error);
        EXPECT_EQ(options, nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_GT(std::string(error).size(), 0U);
        PQfreemem(error);
        PQconninfoFree(options);
    }
}

TEST(Libpq, NamesTheServerWhenTheConnectionIsRefused) {
    const int port = freePort();
    ASSERT_NE(port, 0);
    const std::string conninfo =
        "host=127.0.0.1 port=" + std::to_string(port) + " connect_timeout=5 sslmode=disable";
    const std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.c_str()),
                                                            &PQfinish);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(PQstatus(conn.get()), CONNECTION_BAD);
    const std::string message = PQerrorMessage(conn.get());
    EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;
    EXPECT_NE(message.find(std::to_string(port)), std::string::npos) << message;
}

TEST(Libpq, StartsTlsThroughOpenSslWhenTheServerAgrees) {
    // The server says yes to libpq's TLS request and then sends no TLS: the handshake, run by
    // OpenSSL, fails and libpq says so.
    OneConnectionServer server([](SOCKET client) {
        std::array<char, 8> request{};
        int got = 0;
        while (got < 8) {
            const int n = recv(client, request.data() + got, 8 - got, 0);
            if (n <= 0) {
                return;
            }
            got += n;
        }
        sendAll(client, "S");
        sendAll(client, "this is not TLS\r\n");
        shutdown(client, SD_SEND);
    });
    const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(server.port()) +
                                 " connect_timeout=5 sslmode=require user=anna dbname=office";
    const std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.c_str()),
                                                            &PQfinish);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(PQstatus(conn.get()), CONNECTION_BAD);
    const std::string message = PQerrorMessage(conn.get());
    EXPECT_NE(message.find("SSL"), std::string::npos) << message;
}

TEST(OpenSsl, HashesAndDrawsRandomBytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest("abc", 3, digest.data(), &length, EVP_sha256(), nullptr), 1);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        std::array<char, 3> two{};
        std::snprintf(two.data(), two.size(), "%02x", digest[i]);
        hex += two.data();
    }
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    std::array<unsigned char, 32> first{};
    std::array<unsigned char, 32> second{};
    ASSERT_EQ(RAND_bytes(first.data(), static_cast<int>(first.size())), 1);
    ASSERT_EQ(RAND_bytes(second.data(), static_cast<int>(second.size())), 1);
    EXPECT_NE(first, second);
}

// ---- libcurl ----------------------------------------------------------------------------------

TEST(Curl, UsesSchannelForHttpsAndSpeaksHttpOnly) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->ssl_version, nullptr);
    EXPECT_NE(std::string(info->ssl_version).find("Schannel"), std::string::npos)
        << info->ssl_version;
    EXPECT_NE(info->features & CURL_VERSION_SSL, 0);
    std::vector<std::string> protocols;
    for (const char* const* p = info->protocols; *p; ++p) {
        protocols.emplace_back(*p);
    }
    EXPECT_EQ(protocols, (std::vector<std::string>{"http", "https"}));
}

size_t collect(char* data, size_t size, size_t count, void* to) {
    static_cast<std::string*>(to)->append(data, size * count);
    return size * count;
}

struct Transfer {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string body;
    std::string error;
};

// One PROPFIND as a CardDAV client sends it, with the user's name and password.
Transfer propfind(const std::string& url, const std::function<void(CURL*)>& configure = {}) {
    Transfer t;
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   &curl_easy_cleanup);
    if (!curl) {
        t.result = CURLE_FAILED_INIT;
        return t;
    }
    std::array<char, CURL_ERROR_SIZE> error{};
    curl_slist* headers = curl_slist_append(nullptr, "Depth: 1");
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, "PROPFIND");
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, "anna");
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, "s3cret");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t.body);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    if (configure) {
        configure(curl.get());
    }
    t.result = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &t.status);
    t.error = error.data();
    curl_slist_free_all(headers);
    return t;
}

const char* const kMultistatus =
    R"(<?xml version="1.0" encoding="utf-8"?>
<d:multistatus xmlns:d="DAV:" xmlns:card="urn:ietf:params:xml:ns:carddav">
  <d:response>
    <d:href>/anna/contacts/</d:href>
    <d:propstat><d:prop><d:displayname>Zoë's contacts</d:displayname></d:prop>
      <d:status>HTTP/1.1 200 OK</d:status></d:propstat>
  </d:response>
  <d:response>
    <d:href>/anna/contacts/1.vcf</d:href>
    <d:propstat><d:prop><d:getetag>"e1"</d:getetag></d:prop>
      <d:status>HTTP/1.1 200 OK</d:status></d:propstat>
  </d:response>
</d:multistatus>)";

TEST(Curl, SendsAPropfindWithBasicAuthenticationOverHttp) {
    std::string request;
    OneConnectionServer server([&request](SOCKET client) {
        request =
            readRequestHeader([client](char* to, int room) { return recv(client, to, room, 0); });
        sendAll(client, httpResponse("207 Multi-Status", kMultistatus));
    });
    const Transfer t =
        propfind("http://127.0.0.1:" + std::to_string(server.port()) + "/anna/contacts/");
    ASSERT_EQ(t.result, CURLE_OK) << t.error;
    EXPECT_EQ(t.status, 207);
    EXPECT_EQ(t.body, kMultistatus);
    EXPECT_EQ(request.rfind("PROPFIND /anna/contacts/ HTTP/1.1\r\n", 0), 0U) << request;
    // anna:s3cret
    EXPECT_NE(request.find("\r\nAuthorization: Basic YW5uYTpzM2NyZXQ=\r\n"), std::string::npos)
        << request;
    EXPECT_NE(request.find("\r\nDepth: 1\r\n"), std::string::npos) << request;
}

// A key and a self-signed certificate for localhost, and that certificate as a CA file (the
// Schannel code of this libcurl matches the host against the DNS names of a certificate only,
// never against an IP address).
class LocalTlsIdentity {
  public:
    explicit LocalTlsIdentity(const std::string& fileName) {
        key_.reset(EVP_EC_gen("P-256"));
        cert_.reset(X509_new());
        if (!key_ || !cert_) {
            return;
        }
        X509* cert = cert_.get();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key_.get());
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
        for (const auto& [nid, value] :
             {std::pair{NID_subject_alt_name, "DNS:localhost"},
              std::pair{NID_basic_constraints, "critical,CA:TRUE"},
              std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
              std::pair{NID_ext_key_usage, "serverAuth"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            if (!extension) {
                return;
            }
            X509_add_ext(cert, extension, -1);
            X509_EXTENSION_free(extension);
        }
        if (X509_sign(cert, key_.get(), EVP_sha256()) == 0) {
            return;
        }
        caFile_ = std::filesystem::temp_directory_path() /
                  ("varnolet-" + fileName + "-" + std::to_string(GetCurrentProcessId()) + ".pem");
        std::FILE* file = _wfopen(caFile_.c_str(), L"wb");
        if (!file) {
            return;
        }
        ok_ = PEM_write_X509(file, cert) == 1;
        ok_ = std::fclose(file) == 0 && ok_;
    }
    LocalTlsIdentity(const LocalTlsIdentity&) = delete;
    LocalTlsIdentity& operator=(const LocalTlsIdentity&) = delete;
    ~LocalTlsIdentity() {
        std::error_code ignored;
        std::filesystem::remove(caFile_, ignored);
    }

    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] EVP_PKEY* key() const { return key_.get(); }
    [[nodiscard]] X509* cert() const { return cert_.get(); }
    [[nodiscard]] std::string caFile() const { return caFile_.string(); }

  private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert_{nullptr, &X509_free};
    std::filesystem::path caFile_;
    bool ok_ = false;
};

// Answers one HTTPS request with `body` through OpenSSL, with `identity`'s certificate.
std::function<void(SOCKET)> tlsServer(const LocalTlsIdentity& identity, std::string* request,
                                      std::string_view body) {
    return [&identity, request, body](SOCKET client) {
        const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(
            SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
        if (!context || SSL_CTX_use_certificate(context.get(), identity.cert()) != 1 ||
            SSL_CTX_use_PrivateKey(context.get(), identity.key()) != 1) {
            return;
        }
        const std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(context.get()), &SSL_free);
        if (!tls || SSL_set_fd(tls.get(), static_cast<int>(client)) != 1 ||
            SSL_accept(tls.get()) != 1) {
            return;
        }
        *request =
            readRequestHeader([&tls](char* to, int room) { return SSL_read(tls.get(), to, room); });
        const std::string response = httpResponse("207 Multi-Status", body);
        SSL_write(tls.get(), response.data(), static_cast<int>(response.size()));
        SSL_shutdown(tls.get());
    };
}

TEST(Curl, TrustsALocalServerThroughSchannelOnlyWithItsCaFile) {
    const LocalTlsIdentity identity("server");
    const LocalTlsIdentity stranger("stranger");
    ASSERT_TRUE(identity.ok() && stranger.ok());
    // (Wine's Schannel checks no certificate against the system's store itself, so the case
    // of no CA file at all, refused on Windows, is not one of these.)
    struct Case {
        const char* name;
        const char* host;
        const LocalTlsIdentity* ca;
        CURLcode expected;
    };
    const Case cases[] = {
        {"the server's own certificate as the CA file", "localhost", &identity, CURLE_OK},
        {"another certificate as the CA file", "localhost", &stranger,
         CURLE_PEER_FAILED_VERIFICATION},
        {"a host the certificate does not name", "127.0.0.1", &identity,
         CURLE_PEER_FAILED_VERIFICATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string request;
        Transfer t;
        {
            OneConnectionServer server(tlsServer(identity, &request, kMultistatus));
            const std::string url =
                std::string("https://") + c.host + ":" + std::to_string(server.port()) + "/anna/";
            t = propfind(url, [&c](CURL* curl) {
                curl_easy_setopt(curl, CURLOPT_CAINFO, c.ca->caFile().c_str());
            });
        }
        EXPECT_EQ(t.result, c.expected) << t.error;
        if (c.expected == CURLE_OK) {
            EXPECT_EQ(t.status, 207);
            EXPECT_EQ(t.body, kMultistatus);
            EXPECT_EQ(request.rfind("PROPFIND /anna/ HTTP/1.1\r\n", 0), 0U) << request;
        } else {
            EXPECT_TRUE(t.body.empty());
            EXPECT_TRUE(request.empty()) << request;
        }
    }
}

// ---- libxml2 ----------------------------------------------------------------------------------

struct DocFreer {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::vector<std::string> textsAt(xmlDoc* doc, const char* path) {
    std::vector<std::string> texts;
    const std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
        xmlXPathNewContext(doc), &xmlXPathFreeContext);
    xmlXPathRegisterNs(context.get(), BAD_CAST "d", BAD_CAST "DAV:");
    const std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(BAD_CAST path, context.get()), &xmlXPathFreeObject);
    if (!result || !result->nodesetval) {
        return texts;
    }
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
        texts.emplace_back(reinterpret_cast<const char*>(text));
        xmlFree(text);
    }
    return texts;
}

const int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

TEST(Libxml2, ReadsAMultistatusAnswerByNamespace) {
    const std::string xml = kMultistatus;
    const std::unique_ptr<xmlDoc, DocFreer> doc(xmlReadMemory(
        xml.data(), static_cast<int>(xml.size()), "multistatus.xml", nullptr, kParseOptions));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(textsAt(doc.get(), "//d:response/d:href"),
              (std::vector<std::string>{"/anna/contacts/", "/anna/contacts/1.vcf"}));
    EXPECT_EQ(textsAt(doc.get(), "//d:displayname"), (std::vector<std::string>{"Zoë's contacts"}));
    EXPECT_EQ(textsAt(doc.get(), "//d:getetag"), (std::vector<std::string>{"\"e1\""}));
}

TEST(Libxml2, RefusesBrokenDocumentsAndReadsNoOutsideEntity) {
    for (const std::string& xml : {std::string("<d:multistatus xmlns:d=\"DAV:\"><d:href>"),
                                   std::string("<a><b></a></b>"), std::string()}) {
        SCOPED_TRACE(xml);
        xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "broken.xml", nullptr,
                                    kParseOptions);
        EXPECT_EQ(doc, nullptr);
        xmlFreeDoc(doc);
    }
    const std::string withEntity =
        R"(<?xml version="1.0"?><!DOCTYPE a [<!ENTITY e SYSTEM "file:///C:/windows/win.ini">]>)"
        "<a>[&e;]</a>";
    const std::unique_ptr<xmlDoc, DocFreer> doc(
        xmlReadMemory(withEntity.data(), static_cast<int>(withEntity.size()), "entity.xml", nullptr,
                      kParseOptions));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(textsAt(doc.get(), "/a"), (std::vector<std::string>{"[]"}));
}

}  // namespace
