// Layout of the push schema as registered with the protobuf runtime: file
// names, imports, and every field's name, number and type in declaration
// order. Applications and the gateway depend on exactly this layout.

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <string>
#include <vector>

#include "common/msg/Notify.pb.h"
#include "hq/notify/BasicQotNotify.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

struct FileLayout {
    const char* file;
    const char* imports;  // blank-separated, in order
    const char* type;
    // "name=number:type" per field in declaration order; repeated fields are
    // prefixed with "*", message and enum types give the type's full name.
    const char* fields;
};

const FileLayout kLayouts[] = {
    {"common/msg/Notify.proto", "google/protobuf/any.proto common/constant/NotifyMsgType.proto",
     "PBNotify",
     "notifyMsgType=1:NotifyMsgType notifyId=2:string notifyTime=3:uint64 "
     "payload=4:google.protobuf.Any"},
    {"hq/notify/BasicQotNotify.proto", "hq/dto/Security.proto hq/dto/BasicQot.proto",
     "BasicQotNotify", "security=1:Security basicQot=2:BasicQot"},
    {"hq/notify/BrokerNotify.proto", "hq/dto/Security.proto hq/dto/Broker.proto", "BrokerNotify",
     "security=1:Security side=2:int32 *brokerList=3:Broker"},
    {"hq/notify/OrderBookFullNotify.proto", "hq/dto/Security.proto hq/dto/OrderBook.proto",
     "OrderBookFullNotify",
     "security=1:Security side=2:int32 *orderBookList=3:OrderBook mktTmType=4:int32"},
    {"hq/notify/TickerNotify.proto", "hq/dto/Security.proto hq/dto/Ticker.proto", "TickerNotify",
     "security=1:Security ticker=2:Ticker"},
    {"trade/notify/TradeStockDeliverNotify.proto", "", "TradeStockDeliverNotify",
     "fundAccount=1:string stockCode=2:string stockName=3:string entrustBs=4:string "
     "businessPrice=5:string businessAmount=6:string businessDate=7:string "
     "businessTime=8:string exchangeType=9:string entrustStatus=10:string clientId=11:string "
     "entrustNo=12:string sumBusinessAmount=13:string sumBusinessBalance=14:string "
     "originalAmount=15:string originalPrice=16:string leftAmount=17:string "
     "entrustPrice=18:string entrustAmount=19:string recordNo=20:string remark=21:string "
     "matchNo=22:string"},
    {"hq/dto/Security.proto", "", "Security", "dataType=1:int32 code=2:string"},
    {"hq/dto/BasicQot.proto",
     "hq/dto/Security.proto hq/dto/FutureBasicQotExData.proto hq/dto/OptionBasicQotExData.proto",
     "BasicQot",
     "security=1:Security isSuspended=2:bool openPrice=3:double highPrice=4:double "
     "lowPrice=5:double lastPrice=6:double lastClosePrice=7:double priceSpread=8:double "
     "volume=9:int64 turnover=10:double turnoverRate=11:double amplitude=12:double "
     "secStatus=13:int32 listTime=14:string lotSize=17:int32 tradeTime=18:string "
     "marketTime=19:string stockStatus=20:string volumeStr=21:string mktTmType=22:int32 "
     "futureExData=15:FutureBasicQotExData optionExData=16:OptionBasicQotExData"},
    {"hq/dto/FutureBasicQotExData.proto", "", "FutureBasicQotExData",
     "expiryDate=1:string expiryDateDistance=2:int32 preSettle=3:string openInterest=4:string "
     "preOpenInterest=5:string dailyIncrement=6:string multiplier=7:string "
     "mainContractCode=8:string"},
    {"hq/dto/OptionBasicQotExData.proto", "", "OptionBasicQotExData",
     "strikePrice=1:string openInterest=2:string expireDate=3:string premium=4:string "
     "intrinsicValue=5:string dueDate=6:string iv=7:string timeValue=8:string "
     "actualLeverage=9:string delta=10:string gamma=11:string vega=12:string theta=13:string "
     "rho=14:string"},
    {"hq/dto/Broker.proto", "", "Broker", "level=1:int32 item=2:string type=3:int32 name=4:string"},
    {"hq/dto/OrderBook.proto", "", "OrderBook",
     "level=1:int32 price=2:double volume=3:int64 orederCount=4:int32 brokeId=5:string"},
    {"hq/dto/Ticker.proto", "", "Ticker",
     "time=1:string side=2:int32 price=3:double volume=4:int64 turnover=5:double type=6:int32 "
     "timestamp=7:int64 mktTmType=8:int32"},
};

std::string DescribeFields(const Descriptor& d) {
    std::string out;
    for (int i = 0; i < d.field_count(); ++i) {
        const FieldDescriptor& f = *d.field(i);
        if (!out.empty()) {
            out += ' ';
        }
        if (f.is_repeated()) {
            out += '*';
        }
        out += f.name() + '=' + std::to_string(f.number()) + ':';
        if (f.message_type() != nullptr) {
            out += f.message_type()->full_name();
        } else if (f.enum_type() != nullptr) {
            out += f.enum_type()->full_name();
        } else {
            out += f.type_name();
        }
    }
    return out;
}

std::string DescribeImports(const FileDescriptor& file) {
    std::string out;
    for (int i = 0; i < file.dependency_count(); ++i) {
        out += (i == 0 ? "" : " ") + file.dependency(i)->name();
    }
    return out;
}

TEST(SchemaLayout, EveryFileAsRegistered) {
    const DescriptorPool& pool = *DescriptorPool::generated_pool();
    for (const FileLayout& layout : kLayouts) {
        SCOPED_TRACE(layout.file);
        const FileDescriptor* file = pool.FindFileByName(layout.file);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
        EXPECT_EQ(file->package(), "");
        EXPECT_EQ(DescribeImports(*file), layout.imports);
        ASSERT_EQ(file->message_type_count(), 1);
        EXPECT_EQ(file->enum_type_count(), 0);
        const Descriptor& message = *file->message_type(0);
        EXPECT_EQ(message.full_name(), layout.type);
        EXPECT_EQ(message.nested_type_count(), 0);
        EXPECT_EQ(message.enum_type_count(), 0);
        EXPECT_EQ(message.oneof_decl_count(), 0);
        EXPECT_EQ(DescribeFields(message), layout.fields);
    }

    const FileDescriptor* kinds = pool.FindFileByName("common/constant/NotifyMsgType.proto");
    ASSERT_NE(kinds, nullptr);
    EXPECT_EQ(kinds->package(), "");
    EXPECT_EQ(kinds->dependency_count(), 0);
    EXPECT_EQ(kinds->message_type_count(), 0);
    ASSERT_EQ(kinds->enum_type_count(), 1);
    EXPECT_EQ(kinds->enum_type(0), NotifyMsgType_descriptor());
}

TEST(SchemaLayout, NotifyMsgTypeValuesInDeclarationOrder) {
    const auto* e = NotifyMsgType_descriptor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->full_name(), "NotifyMsgType");
    std::string values;
    for (int i = 0; i < e->value_count(); ++i) {
        values += (i == 0 ? "" : " ") + e->value(i)->name() + '=' + std::to_string(e->value(i)->number());
    }
    EXPECT_EQ(values,
              "TrsStockDeliverMsgType=0 TradeStockDeliverMsgType=1 "
              "FuturesTradeStockDeliverMsgType=2 OrderBookNotifyMsgType=20001 "
              "BrokerQueueNotifyMsgType=20002 BasicQotNotifyMsgType=20003 "
              "TickerNotifyMsgType=20004");
}

// BasicQot declares its extensions last: position and number part from 15 on.
TEST(SchemaLayout, BasicQotIndexVersusNumber) {
    const Descriptor* d = BasicQot::descriptor();
    ASSERT_EQ(d->field_count(), 22);
    EXPECT_EQ(d->field(14)->name(), "lotSize");
    EXPECT_EQ(d->field(14)->number(), 17);
    EXPECT_EQ(d->field(20)->name(), "futureExData");
    EXPECT_EQ(d->field(21)->name(), "optionExData");

    const FieldDescriptor* fifteen = d->FindFieldByNumber(15);
    ASSERT_NE(fifteen, nullptr);
    EXPECT_EQ(fifteen->name(), "futureExData");
    EXPECT_EQ(fifteen->index(), 20);
    EXPECT_EQ(d->FindFieldByNumber(16)->index(), 21);
    EXPECT_EQ(d->FindFieldByNumber(17)->index(), 14);

    // Generated field-number constants follow the schema numbers.
    static_assert(BasicQot::kFutureExDataFieldNumber == 15);
    static_assert(BasicQot::kOptionExDataFieldNumber == 16);
    static_assert(BasicQot::kLotSizeFieldNumber == 17);
}

}  // namespace
