// The simulated service as a program beside the application: it serves the maker's
// services on 127.0.0.1 and writes, into its data folder, the configuration that points
// the application at it.
//
//     devserver --data DIR [--port N]
//     devserver --data DIR --assign NATIONAL_ID identification|payment|ssid [--amount ØRE]
//               [--push-entry SOCKET]
//     devserver --data DIR --expire REQUEST_ID
//     devserver --data DIR --check-card ADDRESS
//     devserver --data DIR --place payment|identification|loadpay [--amount ØRE] [--app RESPURL]
//     devserver --data DIR --holder NATIONAL_ID [--level 3|4] [--own-account yes|no]
//     devserver --data DIR --card-payment NATIONAL_ID ØRE
//
// Port 0 takes any free port. The chosen port is printed, and so is every text message and
// letter the service would send, since that is how a person learns the short code and the
// unblock code. Pairs of national identity number and mobile number to refuse, and
// enrolled holders who keep their PIN, are listed in the folder's refused-pairs.txt and
// pin-holders.txt (EnrolmentRules.h).
//
// With --assign the program does not serve: it makes a 2cc assignment for an enrolled
// holder in the folder's store (which a running service shares) and prints its request id
// and the base64 payload a push notification carries as "cc2request". With --push-entry it
// also pushes that payload to the running application's push entry (the socket
// "tmp/push.sock" in the application's sandbox).
//
// With --expire the program does not serve either: it lets the lifetime of the 2cc
// assignment REQUEST_ID (as --assign printed it) run out now, in the folder's store, so that
// a person can see what the application makes of a request that expires while its form is
// open. An assignment answered before stays as it was.
//
// With --check-card the program plays the card-check page for the address the application
// opened in the browser (whose host a desktop browser cannot reach): the holder confirms
// the card, and the program prints the way back into the application, for
// `run.sh --open-url`.
//
// With --place the program plays a shop: it asks the service running on the folder, over
// its merchant API, to place a request (a payment of --amount øre, 100 kr unless said, an
// identification, or a load-and-pay) and prints the launch link the shop's web page would
// hand the device, or with --app the link another app would open, whose answer goes to
// RESPURL. The service keeps the request in the folder's store until it is answered.
//
// With --holder the program does not serve either: it sets what the service says of an
// enrolled holder from now on, the identification level the identity replies give and
// whether the enrolment check reports the maker's own account (the application then shows
// the payment menu, else the identity menu).
//
// With --card-payment the program does not serve either: it plays a payment with the
// holder's card somewhere else, which moves their own account with no operation of the
// device's, written as a transaction of its own type: ØRE above 0 is paid out of the
// account, below 0 (a shop's refund) into it.

#include <signal.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "AccountOperations.h"
#include "Assignments.h"
#include "CardCheckPage.h"
#include "DataFolder.h"
#include "HttpServer.h"
#include "MerchantPlacement.h"
#include "PushSender.h"
#include "ServiceErrors.h"
#include "ServiceStore.h"
#include "SimulatedService.h"
#include "WebSitePages.h"

namespace {

constexpr int kDefaultPort = 8443;

std::mutex& consoleMutex() {
    static std::mutex mutex;
    return mutex;
}

void say(const std::string& line) {
    std::lock_guard lock(consoleMutex());
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s --data DIR [--port N]\n"
                 "       %s --data DIR --assign NATIONAL_ID identification|payment|ssid "
                 "[--amount ØRE] [--push-entry SOCKET]\n"
                 "       %s --data DIR --expire REQUEST_ID\n"
                 "       %s --data DIR --holder NATIONAL_ID [--level 3|4] "
                 "[--own-account yes|no]\n"
                 "       %s --data DIR --card-payment NATIONAL_ID ØRE\n"
                 "       %s --data DIR --check-card ADDRESS\n"
                 "       %s --data DIR --place payment|identification|loadpay [--amount ØRE] "
                 "[--app RESPURL]\n",
                 program, program, program, program, program, program, program);
    return 2;
}

bool parseNumber(const std::string& text, std::int64_t& value) {
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    return failure == std::errc() && end == text.data() + text.size();
}

// The store of the data folder `data`, or none (said on stderr).
std::unique_ptr<devserver::ServiceStore> openDataStore(const std::string& data) {
    const std::filesystem::path file =
        std::filesystem::path(data) / devserver::DataFolder::kStoreFile;
    std::error_code missing;
    if (!std::filesystem::is_regular_file(file, missing)) {
        std::fprintf(stderr, "devserver: no service store in %s\n", data.c_str());
        return nullptr;
    }
    std::string error;
    auto store = devserver::ServiceStore::openFile(file, error);
    if (!store) std::fprintf(stderr, "devserver: the store cannot be used: %s\n", error.c_str());
    return store;
}

// Sets the holder's level and own account in the store of the data folder `data`.
int setHolder(const std::string& data, const std::string& nationalId,
              std::optional<std::int32_t> level, std::optional<bool> ownAccount) {
    auto store = openDataStore(data);
    if (!store) return 1;
    devserver::AccountOperations accounts(*store);
    if (!accounts.setHolderFacts(nationalId, level, ownAccount)) {
        std::fprintf(stderr, "devserver: no enrolled holder %s\n", nationalId.c_str());
        return 1;
    }
    say("holder " + nationalId + " updated");
    return 0;
}

// Moves the holder's own account by a payment with their card, in the store of the data
// folder `data`.
int cardPayment(const std::string& data, const std::string& nationalId, std::int64_t amountOre) {
    auto store = openDataStore(data);
    if (!store) return 1;
    devserver::AccountOperations accounts(*store);
    if (const auto refusal = accounts.cardPayment(nationalId, amountOre)) {
        const char* why = *refusal == devserver::errors::kUserNotFound ? "no enrolled holder"
                          : *refusal == devserver::errors::kInsufficientFunds
                              ? "the account holds less than that, for"
                          : *refusal == devserver::errors::kUpperBalanceLimit
                              ? "the account cannot hold that much more, for"
                          : *refusal == devserver::errors::kBadRequest
                              ? "no amount to move (0, or beyond what an account holds), for"
                              : "the store did not keep the payment, for";
        std::fprintf(stderr, "devserver: %s %s\n", why, nationalId.c_str());
        return 1;
    }
    const auto wallet = accounts.wallet(nationalId);
    say(std::string(amountOre > 0 ? "card payment of " : "card refund of ") +
        std::to_string(amountOre > 0 ? amountOre : -amountOre) + " øre for " + nationalId +
        "; the account holds " + std::to_string(wallet ? wallet->balance : 0) + " øre");
    return 0;
}

// Makes the assignment in the store of the data folder `data`, which must hold one.
int assign(const std::string& data, const std::string& nationalId,
           const devserver::AssignmentOrder& order, const std::string& pushEntry) {
    auto store = openDataStore(data);
    if (!store) return 1;
    std::string error;
    devserver::AccountOperations accounts(*store);
    devserver::Assignments assignments(*store, accounts);
    const auto issued = assignments.create(nationalId, order);
    if (!issued) {
        std::fprintf(stderr, "devserver: no enrolled holder %s\n", nationalId.c_str());
        return 1;
    }
    say("request id: " + issued->requestId);
    say("cc2request: " + issued->payload);
    if (!pushEntry.empty()) {
        if (!devserver::sendPush(pushEntry, "cc2request", issued->payload, error)) {
            std::fprintf(stderr, "devserver: the push did not arrive: %s\n", error.c_str());
            return 1;
        }
        say("pushed to the application");
    }
    return 0;
}

// Lets the assignment `requestId` in the store of the data folder `data` expire now.
int expire(const std::string& data, const std::string& requestId) {
    auto store = openDataStore(data);
    if (!store) return 1;
    devserver::AccountOperations accounts(*store);
    devserver::Assignments assignments(*store, accounts);
    if (!assignments.expire(requestId)) {
        std::fprintf(stderr, "devserver: no assignment %s\n", requestId.c_str());
        return 1;
    }
    say("assignment " + requestId + " expired");
    return 0;
}

// Confirms the card of the card-check address `address` in the store of `data`.
int checkCard(const std::string& data, const std::string& address) {
    const std::filesystem::path file =
        std::filesystem::path(data) / devserver::DataFolder::kStoreFile;
    std::error_code missing;
    if (!std::filesystem::is_regular_file(file, missing)) {
        std::fprintf(stderr, "devserver: no service store in %s\n", data.c_str());
        return 1;
    }
    std::string error;
    auto store = devserver::ServiceStore::openFile(file, error);
    if (!store) {
        std::fprintf(stderr, "devserver: the store cannot be used: %s\n", error.c_str());
        return 1;
    }
    const auto query = address.find('?');
    const auto path = address.find(devserver::CardCheckPage::kPath);
    if (query == std::string::npos || path == std::string::npos) {
        std::fprintf(stderr, "devserver: not a card-check address\n");
        return 1;
    }
    devserver::AccountOperations accounts(*store);
    devserver::CardCheckPage page(accounts);
    devserver::RecordedRequest request;
    request.method = "POST";
    request.path = devserver::CardCheckPage::kPath;
    const std::string form = address.substr(query + 1);
    request.body.assign(form.begin(), form.end());
    const devserver::Reply reply = page.handle(request);
    const std::string html(reply.body.begin(), reply.body.end());
    const auto start = html.find("href=\"");
    const auto end = start == std::string::npos ? start : html.find('"', start + 6);
    if (reply.status != 200 || end == std::string::npos) {
        std::fprintf(stderr, "devserver: the card-check page refused the address\n");
        return 1;
    }
    std::string link = html.substr(start + 6, end - start - 6);
    for (auto at = link.find("&amp;"); at != std::string::npos; at = link.find("&amp;", at + 1)) {
        link.replace(at, 5, "&");
    }
    say("back to the application: " + link);
    return 0;
}

// Places the merchant's request with the service running on `data` and prints its link.
int place(const std::string& data, const devserver::MerchantPlacement& placement) {
    std::string error;
    const auto link = devserver::placeWithRunningService(data, placement, error);
    if (!link) {
        std::fprintf(stderr, "devserver: %s\n", error.c_str());
        return 1;
    }
    say("launch link: " + *link);
    // The application takes a request's link only as it starts; the service keeps the
    // request in the folder, so it may stop with the window meanwhile.
    say("close the window and start the application with it: bash scripts/run.sh --open-url '" +
        *link + "'");
    return 0;
}

// A mistake in the --place arguments, said plainly before the usage.
int placeUsage(const char* program, const std::string& message) {
    std::fprintf(stderr, "devserver: %s\n", message.c_str());
    return usage(program);
}

}  // namespace

int main(int argc, char** argv) {
    std::string data;
    int port = kDefaultPort;
    std::string assignee;
    std::string expiring;
    std::string pushEntry;
    std::string cardCheck;
    devserver::AssignmentOrder order;
    std::string holder;
    std::optional<std::int32_t> level;
    std::optional<bool> ownAccount;
    std::optional<devserver::MerchantPlacement> placement;
    std::optional<std::string> returnAddress;
    bool amountGiven = false;
    std::string cardPayer;
    std::int64_t cardAmount = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--data" && i + 1 < argc) {
            data = argv[++i];
        } else if (argument == "--assign" && i + 2 < argc) {
            assignee = argv[++i];
            const std::string type = argv[++i];
            if (type == "identification") {
                order.type = devserver::Assignment::kIdentification;
            } else if (type == "payment") {
                order.type = devserver::Assignment::kPayment;
                if (order.amount == 0) order.amount = 10000;
            } else if (type == "ssid") {
                order.type = devserver::Assignment::kSsid;
            } else {
                return usage(argv[0]);
            }
        } else if (argument == "--expire" && i + 1 < argc) {
            expiring = argv[++i];
        } else if (argument == "--place" && i + 1 < argc) {
            placement.emplace();
            placement->type = argv[++i];
            if (placement->type != "payment" && placement->type != "identification" &&
                placement->type != "loadpay") {
                return placeUsage(
                    argv[0],
                    "--place takes payment, identification or loadpay, not " + placement->type);
            }
        } else if (argument == "--app" && i + 1 < argc) {
            returnAddress = argv[++i];
            if (!devserver::isUsableReturnAddress(*returnAddress)) {
                return placeUsage(argv[0],
                                  "--app takes an https return address such as "
                                  "https://butikken.example/svar, not " +
                                      *returnAddress);
            }
        } else if (argument == "--check-card" && i + 1 < argc) {
            cardCheck = argv[++i];
        } else if (argument == "--card-payment" && i + 2 < argc) {
            cardPayer = argv[++i];
            if (!parseNumber(argv[++i], cardAmount) || cardAmount == 0) return usage(argv[0]);
        } else if (argument == "--holder" && i + 1 < argc) {
            holder = argv[++i];
        } else if (argument == "--level" && i + 1 < argc) {
            const std::string text = argv[++i];
            if (text != "3" && text != "4") return usage(argv[0]);
            level = text == "3" ? 3 : 4;
        } else if (argument == "--own-account" && i + 1 < argc) {
            const std::string text = argv[++i];
            if (text != "yes" && text != "no") return usage(argv[0]);
            ownAccount = text == "yes";
        } else if (argument == "--push-entry" && i + 1 < argc) {
            pushEntry = argv[++i];
        } else if (argument == "--amount" && i + 1 < argc) {
            if (!parseNumber(argv[++i], order.amount) || order.amount <= 0) {
                return placeUsage(argv[0],
                                  std::string("--amount takes whole øre above 0, not ") + argv[i]);
            }
            amountGiven = true;
        } else if (argument == "--port" && i + 1 < argc) {
            const std::string text = argv[++i];
            const auto [end, failure] =
                std::from_chars(text.data(), text.data() + text.size(), port);
            if (failure != std::errc() || end != text.data() + text.size() || port < 0 ||
                port > 65535) {
                return usage(argv[0]);
            }
        } else {
            return usage(argv[0]);
        }
    }
    if (data.empty()) return usage(argv[0]);
    if (!cardPayer.empty()) {
        if (!expiring.empty() || !assignee.empty() || placement || !holder.empty() ||
            !cardCheck.empty() || !pushEntry.empty() || amountGiven)
            return usage(argv[0]);
        return cardPayment(data, cardPayer, cardAmount);
    }
    if (!expiring.empty()) {
        if (!assignee.empty() || placement || !holder.empty() || !cardCheck.empty() ||
            !pushEntry.empty())
            return usage(argv[0]);
        return expire(data, expiring);
    }
    if (!pushEntry.empty() && assignee.empty()) return usage(argv[0]);
    if ((level || ownAccount) && holder.empty()) return usage(argv[0]);
    if (!holder.empty()) {
        if (!assignee.empty() || placement || (!level && !ownAccount)) return usage(argv[0]);
        return setHolder(data, holder, level, ownAccount);
    }
    if (returnAddress && !placement) return placeUsage(argv[0], "--app belongs to --place");
    if (placement) {
        placement->returnAddress = returnAddress.value_or("");
        if (!assignee.empty() || !cardCheck.empty() || !pushEntry.empty()) return usage(argv[0]);
        if (placement->type == "identification") {
            if (amountGiven) return placeUsage(argv[0], "an identification has no amount");
        } else {
            placement->amount = amountGiven ? order.amount : 10000;
        }
        return place(data, *placement);
    }
    if (!assignee.empty()) return assign(data, assignee, order, pushEntry);
    if (!cardCheck.empty()) return checkCard(data, cardCheck);

    // The server's threads inherit this mask, so the stop signals reach only sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        std::string error;
        const auto folder = devserver::DataFolder::prepare(data, error);
        if (!folder) {
            std::fprintf(stderr, "devserver: %s\n", error.c_str());
            return 1;
        }
        auto store = devserver::ServiceStore::openFile(
            folder->path() / devserver::DataFolder::kStoreFile, error);
        if (!store) {
            std::fprintf(stderr, "devserver: the store cannot be used: %s\n", error.c_str());
            return 1;
        }
        devserver::SimulatedService service(folder->vazaKey(), std::move(store));
        service.setSmsListener(
            [](const devserver::Sms& sms) { say("SMS to " + sms.mobileNumber + ": " + sms.text); });
        service.setLetterListener([](const devserver::Letter& letter) {
            say("Letter to " + letter.commonName + ": " + letter.text);
        });
        service.setEnrolmentRulesFolder(folder->path());

        devserver::HttpServer server(folder->authority(), port);
        server.setRecording(false);
        service.serve(server, folder->environments());
        service.serveIdentification(server, folder->environments(), folder->ipsKey());
        service.serveSelfService(server, devserver::apiHostsOf(folder->environments()));
        service.serveCardCheck(server, devserver::webSiteHostsOf(folder->environments()));
        devserver::WebSitePages::serve(server, devserver::webSiteHostsOf(folder->environments()));
        service.serveMerchantApi(server, devserver::webHostsOf(folder->environments()),
                                 folder->merchantSecret());
        if (!folder->writeClientConfiguration(server.port(), error)) {
            std::fprintf(stderr, "devserver: %s\n", error.c_str());
            return 1;
        }

        say("devserver: data folder " + folder->path().string() +
            (folder->madeKeys() ? " (new keys and certificates)" : ""));
        const auto users = service.enrolledUsers();
        say("devserver: " + std::to_string(users.size()) + " enrolled user(s)");
        for (const devserver::EnrolledUser& user : users) {
            say("devserver:   " + user.commonName + ", mobile " + user.mobileNumber);
        }
        say("devserver: refused pairs and PIN holders are read from " +
            (folder->path() / devserver::EnrolmentRules::kRefusedPairsFile).string() + " and " +
            devserver::EnrolmentRules::kPinHoldersFile);
        say("devserver: application configuration " +
            (folder->path() / devserver::DataFolder::kDeploymentFile).string());
        say("devserver: listening on 127.0.0.1:" + std::to_string(server.port()));

        int signal = 0;
        sigwait(&stopSignals, &signal);
        say("devserver: stopping");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "devserver: %s\n", failure.what());
        return 1;
    }
    return 0;
}
