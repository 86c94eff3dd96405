// SPDX-License-Identifier: MIT
// The server's WebDAV answers taken apart, and what is refused.
#include <gtest/gtest.h>

#include "sync/multistatus.h"

namespace varnolet::sync {
namespace {

TEST(Multistatus, ReadsTheResponsesWithTheirPropertiesAndToken) {
    const Multistatus answer = parseMultistatus(
        R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav">)"
        R"(<d:sync-token>tok-1</d:sync-token>)"
        R"(<d:response><d:href>/ann/phone/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>)"
        R"(<c:addressbook/></d:resourcetype><d:displayname> Phone &amp; more </d:displayname>)"
        R"(</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>)"
        R"(<d:propstat><d:prop><d:getetag>"lost"</d:getetag></d:prop>)"
        R"(<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response>)"
        R"(<d:response><d:href>a.vcf</d:href><d:propstat><d:prop><d:getetag>"e1"</d:getetag>)"
        R"(</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>)"
        R"(<d:response><d:href>/ann/phone/gone.vcf</d:href><d:status>HTTP/1.1 404 Not Found</d:status>)"
        R"(</d:response></d:multistatus>)");
    EXPECT_EQ(answer.syncToken, "tok-1");
    ASSERT_EQ(answer.responses.size(), 3U);
    EXPECT_TRUE(answer.responses[0].addressBook);
    EXPECT_TRUE(answer.responses[0].collection);
    EXPECT_EQ(answer.responses[0].displayName, "Phone & more");
    EXPECT_FALSE(answer.responses[0].etag);  // it came with 404
    EXPECT_EQ(answer.responses[1].href, "a.vcf");
    EXPECT_EQ(answer.responses[1].etag, "\"e1\"");
    EXPECT_FALSE(answer.responses[1].addressBook);
    EXPECT_EQ(answer.responses[2].status, 404);
}

TEST(Multistatus, ReadsThePrincipalAndTheAddressBookHome) {
    const Multistatus answer = parseMultistatus(
        R"(<multistatus xmlns="DAV:" xmlns:CR="urn:ietf:params:xml:ns:carddav"><response>)"
        R"(<href>/</href><propstat><prop><current-user-principal><href>/ann/</href>)"
        R"(</current-user-principal><CR:addressbook-home-set><href>/ann/books/</href>)"
        R"(</CR:addressbook-home-set></prop><status>HTTP/1.1 200 OK</status></propstat>)"
        R"(</response></multistatus>)");
    ASSERT_EQ(answer.responses.size(), 1U);
    EXPECT_EQ(answer.responses[0].principal, "/ann/");
    EXPECT_EQ(answer.responses[0].addressHome, "/ann/books/");
}

TEST(Multistatus, RefusesWhatIsNotAMultistatus) {
    for (
        const char* text :
        {"", "not xml", "<html><body>Login</body></html>",
         R"(<multistatus xmlns="urn:other"><response><href>/</href></response></multistatus>)",
         R"(<multistatus xmlns="DAV:"><response><status>HTTP/1.1 200 OK</status></response></multistatus>)",
         R"(<multistatus xmlns="DAV:"><response><href>/</href>)"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)parseMultistatus(text), MultistatusError);
    }
}

TEST(Multistatus, DoesNotFetchOrExpandExternalEntities) {
    const Multistatus answer = parseMultistatus(
        R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"
        R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/a&x;b</d:href></d:response>)"
        R"(</d:multistatus>)");
    ASSERT_EQ(answer.responses.size(), 1U);
    EXPECT_EQ(answer.responses[0].href.find("root"), std::string::npos);
}

TEST(Multistatus, StatusLines) {
    EXPECT_EQ(statusCode("HTTP/1.1 200 OK"), 200);
    EXPECT_EQ(statusCode("HTTP/1.1 404"), 404);
    EXPECT_EQ(statusCode("HTTP/1.1 20x OK"), 0);
    EXPECT_EQ(statusCode("garbage"), 0);
    EXPECT_EQ(statusCode("HTTP/1.1 2000"), 0);
}

}  // namespace
}  // namespace varnolet::sync
