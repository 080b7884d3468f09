#pragma once

// Push bodies of realistic size shared by the push benchmarks (basic quotes
// and ten-level order books, alternating), and the bare decode loop that the
// library's receive path is measured against: each body parsed into a fresh
// envelope, its payload unpacked into a fresh message.

#include <cstdint>
#include <string>
#include <vector>

#include "PushFrames.h"
#include "common/msg/Notify.pb.h"
#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"

namespace qvbench {

inline BasicQotNotify RealisticQot(int i) {
    BasicQotNotify m;
    m.mutable_security()->set_datatype(1);
    m.mutable_security()->set_code("0070" + std::to_string(i % 10));
    BasicQot* q = m.mutable_basicqot();
    q->mutable_security()->CopyFrom(m.security());
    q->set_openprice(318.2);
    q->set_highprice(322.8);
    q->set_lowprice(317.6);
    q->set_lastprice(320.4 + i * 0.2);
    q->set_lastcloseprice(319.0);
    q->set_pricespread(0.2);
    q->set_volume(15203000 + i);
    q->set_turnover(4871234567.0);
    q->set_turnoverrate(0.16);
    q->set_amplitude(1.63);
    q->set_lotsize(100);
    q->set_listtime("2004-06-16");
    q->set_tradetime("2027-01-01 10:15:03");
    q->set_markettime("2027-01-01 10:15:03.250");
    q->set_stockstatus("trading");
    q->set_volumestr("1520.30万");
    return m;
}

inline OrderBookFullNotify RealisticBook(int i) {
    OrderBookFullNotify m;
    m.mutable_security()->set_datatype(1);
    m.mutable_security()->set_code("0070" + std::to_string(i % 10));
    m.set_side(i % 2);
    for (int level = 1; level <= 10; ++level) {
        OrderBook* b = m.add_orderbooklist();
        b->set_level(level);
        b->set_price(320.4 + level * 0.2);
        b->set_volume(1000 * level + i);
        b->set_oredercount(level);
        b->set_brokeid(std::string("B").append(std::to_string(level)));
    }
    return m;
}

// `frames` envelopes, quotes and order books in turn, as bodies and as one
// stream of kind-3 frames.
struct PushBodies {
    std::vector<std::string> bodies;
    std::string stream;
};

inline PushBodies MakePushBodies(int frames) {
    PushBodies f;
    for (int i = 0; i < frames; ++i) {
        std::string body = i % 2 ? qvtest::Envelope(20001, RealisticBook(i)) : qvtest::Envelope(20003, RealisticQot(i));
        f.stream += qvtest::Frame(3, body);
        f.bodies.push_back(std::move(body));
    }
    return f;
}

// What a callback reads of each message, so that decoding cannot be skipped.
inline std::int64_t Reading(const BasicQotNotify& m) { return m.basicqot().volume(); }
inline std::int64_t Reading(const OrderBookFullNotify& m) { return m.orderbooklist_size(); }

// The bare loop: fresh messages for every body.
inline std::int64_t BareParseAndUnpack(const std::vector<std::string>& bodies) {
    std::int64_t seen = 0;
    for (const std::string& body : bodies) {
        PBNotify n;
        n.ParseFromString(body);
        if (n.notifymsgtype() == BasicQotNotifyMsgType) {
            BasicQotNotify m;
            if (n.payload().UnpackTo(&m)) seen += Reading(m);
        } else {
            OrderBookFullNotify m;
            if (n.payload().UnpackTo(&m)) seen += Reading(m);
        }
    }
    return seen;
}

}  // namespace qvbench
