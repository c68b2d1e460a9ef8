#include "simlink/user_aircraft.h"

#include "airports/stands.h"
#include "core/log.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_queues.h"

namespace qdr {

namespace qp = platform;

Guarded<UserAcData> userAcData;
std::atomic<uint32_t> userObjectId{userObjectIdBeforeFirstReply};
std::atomic<bool> userOnGround{false};
std::atomic<bool> userOnGroundKnown{false};
std::atomic<bool> newUserData{false};
std::atomic<int64_t> simZuluEpochTime{0};
Guarded<std::string> userTitle;
Guarded<std::string> userStandName;
Guarded<std::optional<double>> userAcHalfSpan;
std::atomic<int32_t> userAcCategory{2};

UserAcData gf_requestUserAcPosition() {
    if (!simRequestError.load()) {
        const auto result = gf_sendSimRequest([](qp::SimHandle handle) {
            return qp::SimConnect_RequestDataOnSimObject(handle, requestUserData, defineUserData, qp::simUserObjectId,
                                                         qp::SimPeriod::once);
        });
        if (result && !qp::gf_simSucceeded(*result)) {
            gf_logWarning("SimConnect request user ac position fails");
            gf_simConnectRequestError();
        }
    }
    return userAcData.get();
}

void gf_requestUserAcTitleAndModel() {
    bool titleFailed = false;
    bool modelFailed = false;
    gf_sendSimRequest([&](qp::SimHandle handle) {
        titleFailed = !qp::gf_simSucceeded(qp::SimConnect_RequestDataOnSimObject(
            handle, requestUserTitle, defineUserTitle, qp::simUserObjectId, qp::SimPeriod::once));
        modelFailed = !qp::gf_simSucceeded(qp::SimConnect_RequestDataOnSimObject(
            handle, requestUserModel, defineUserModel, qp::simUserObjectId, qp::SimPeriod::once));
        return qp::simOk;
    });
    // Reported after the queue lock is given back.
    if (titleFailed) {
        gf_logWarning("SimConnect request user ac title fails");
        gf_simConnectRequestError();
    }
    if (modelFailed) {
        gf_logWarning("SimConnect reques user ac model fails");
        gf_simConnectRequestError();
    }
}

std::string gf_standNameOfUserAc() {
    const UserAcData data = userAcData.get();
    return gf_standNameAt(data.latitude, data.longitude, userOnGround.load() && userOnGroundKnown.load());
}

}  // namespace qdr
