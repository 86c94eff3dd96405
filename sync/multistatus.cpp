// SPDX-License-Identifier: MIT
#include "sync/multistatus.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>

namespace varnolet::sync {
namespace {

constexpr std::string_view kDav = "DAV:";
constexpr std::string_view kCardDav = "urn:ietf:params:xml:ns:carddav";

struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

std::string_view text(const xmlChar* characters) {
    return characters ? std::string_view(reinterpret_cast<const char*>(characters))
                      : std::string_view();
}

bool is(const xmlNode* node, std::string_view space, std::string_view name) {
    return node && node->type == XML_ELEMENT_NODE && node->ns && text(node->ns->href) == space &&
           text(node->name) == name;
}

template <typename Visit>
void forEachChild(const xmlNode* node, Visit visit) {
    for (const xmlNode* child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) visit(child);
}

const xmlNode* child(const xmlNode* node, std::string_view space, std::string_view name) {
    for (const xmlNode* c = node->children; c; c = c->next)
        if (is(c, space, name)) return c;
    return nullptr;
}

// The element's text content, blanks at both ends taken away.
std::string content(const xmlNode* node) {
    xmlChar* raw = xmlNodeGetContent(node);
    std::string value(text(raw));
    xmlFree(raw);
    const std::size_t first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const std::size_t last = value.find_last_not_of(" \t\r\n");
    return value.substr(first, last - first + 1);
}

std::optional<std::string> hrefIn(const xmlNode* node) {
    if (const xmlNode* href = child(node, kDav, "href")) return content(href);
    return std::nullopt;
}

Document parse(std::string_view xml) {
    if (xml.size() > static_cast<std::size_t>(INT_MAX))
        throw MultistatusError("the server's answer is too large");
    xmlInitParser();
    // No network, no entity substitution, no DTD loading; libxml2 bounds entity growth.
    Document document(xmlReadMemory(
        xml.data(), static_cast<int>(xml.size()), "answer.xml", nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA));
    if (!document) throw MultistatusError("the server's answer is not well-formed XML");
    return document;
}

void readProperties(const xmlNode* prop, DavResponse& response) {
    forEachChild(prop, [&](const xmlNode* property) {
        if (is(property, kDav, "getetag")) {
            response.etag = content(property);
        } else if (is(property, kDav, "resourcetype")) {
            response.collection = child(property, kDav, "collection") != nullptr;
            response.addressBook = child(property, kCardDav, "addressbook") != nullptr;
        } else if (is(property, kDav, "displayname")) {
            response.displayName = content(property);
        } else if (is(property, kDav, "current-user-principal")) {
            response.principal = hrefIn(property);
        } else if (is(property, kCardDav, "addressbook-home-set")) {
            response.addressHome = hrefIn(property);
        } else if (is(property, kDav, "sync-token")) {
            response.syncToken = content(property);
        }
    });
}

}  // namespace

int statusCode(std::string_view line) {
    // "HTTP/1.1 200 OK": the three digits after the first blank.
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
    int code = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    if (line.size() > blank + 4 && line[blank + 4] != ' ') return 0;
    return code;
}

Multistatus parseMultistatus(std::string_view xml) {
    const Document document = parse(xml);
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (!is(root, kDav, "multistatus"))
        throw MultistatusError("the server's answer is not a WebDAV multistatus");
    Multistatus result;
    forEachChild(root, [&](const xmlNode* node) {
        if (is(node, kDav, "sync-token")) {
            result.syncToken = content(node);
            return;
        }
        if (!is(node, kDav, "response")) return;
        DavResponse response;
        const std::optional<std::string> href = hrefIn(node);
        if (!href || href->empty())
            throw MultistatusError("a response of the server's answer has no href");
        response.href = *href;
        forEachChild(node, [&](const xmlNode* part) {
            if (is(part, kDav, "status")) {
                response.status = statusCode(content(part));
            } else if (is(part, kDav, "propstat")) {
                const xmlNode* status = child(part, kDav, "status");
                const xmlNode* prop = child(part, kDav, "prop");
                if (prop && status && statusCode(content(status)) / 100 == 2)
                    readProperties(prop, response);
            }
        });
        result.responses.push_back(std::move(response));
    });
    return result;
}

}  // namespace varnolet::sync
