/*
 * Collects each connection's request up to the blank line that ends its header, answers from a
 * fixed map and closes the connection. All of this happens in slots, so a test gets an answer only
 * while its Qt event loop runs.
 */
#pragma once
// A small HTTP server on 127.0.0.1 for the tests: fixed pages by path, 404
// otherwise; it records the paths asked for and stops listening after a
// bounded number of connections.
#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace quillon::testkit {

class LoopbackServer {
public:
    explicit LoopbackServer(QMap<QString, QByteArray> pages, int maxConnections = 16)
        : pages_(std::move(pages)), left_(maxConnections) {
        // Port 0 lets the system pick a free port, so port() and base() are meaningful only after
        // this call.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
    }
    [[nodiscard]] quint16 port() const { return server_.serverPort(); }
    [[nodiscard]] QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    QStringList requests;

private:
    QTcpServer server_;
    QMap<QString, QByteArray> pages_;
    int left_;

    void accept() {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            // With a limit of 16, the sixteenth connection closes the listener but is still served
            // itself.
            if (--left_ <= 0) server_.close();
            // A request can arrive in pieces, so each connection has its own buffer, freed when it
            // disconnects.
            auto* buf = new QByteArray;
            QObject::connect(s, &QTcpSocket::disconnected, s, [s, buf] {
                delete buf;
                s->deleteLater();
            });
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buf] {
                buf->append(s->readAll());
                if (buf->size() > 65536) {
                    // Aborting emits disconnected, which deletes buf, so it must not be touched
                    // afterwards.
                    s->abort();
                    return;
                }
                if (!buf->contains("\r\n\r\n")) return;
                // "GET /product HTTP/1.1" gives "/product"; a line without a second word gives an
                // empty path.
                const QList<QByteArray> first = buf->left(buf->indexOf("\r\n")).split(' ');
                const QString path = first.size() >= 2 ? QString::fromLatin1(first[1]) : QString();
                requests << path;
                const bool found = pages_.contains(path);
                const QByteArray body = found ? pages_.value(path) : QByteArray("<html><body>not here</body></html>");
                QByteArray reply = found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
                reply += "Content-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body;
                s->write(reply);
                s->disconnectFromHost();
            });
        }
    }
};

}  // namespace quillon::testkit
