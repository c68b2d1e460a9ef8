/*
 * Keeps the shared state of the user aircraft and sends the SimConnect requests that refresh it. A
 * request only asks: the answer comes later on the SimConnect thread, so a reader gets what an
 * earlier reply left. A request that fails goes to gf_simConnectRequestError, which ends the run.
 * Each global is locked or atomic on its own, so two read one after the other may stem from
 * different replies.
 */
#include "simlink/user_aircraft.h"

#include "airports/stands.h"
#include "core/log.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_queues.h"
#include "simlink/sim_request.h"

namespace qdr {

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

bool gf_isUserObjectId(uint32_t objectId) {
    return objectId == SIMCONNECT_OBJECT_ID_USER || objectId == userObjectId.load();
}

UserAcData gf_requestUserAcPosition() {
    if (!simRequestError.load()) {
        const auto result = gf_sendSimRequest([](HANDLE handle) {
            return SimConnect_RequestDataOnSimObject(handle, requestUserData, defineUserData, SIMCONNECT_OBJECT_ID_USER,
                                                     SIMCONNECT_PERIOD_ONCE);
        });
        // An empty result means no connection was open and nothing was sent, which is no request
        // error.
        if (result && FAILED(*result)) {
            gf_logWarning("SimConnect request user ac position fails");
            gf_simConnectRequestError();
        }
    }
    return userAcData.get();
}

void gf_requestUserAcTitleAndModel() {
    // The lambda can return only one HRESULT, so the two outcomes leave it through these flags.
    // Without a connection it does not run and both stay false.
    bool titleFailed = false;
    bool modelFailed = false;
    gf_sendSimRequest([&](HANDLE handle) {
        titleFailed = FAILED(SimConnect_RequestDataOnSimObject(handle, requestUserTitle, defineUserTitle,
                                                               SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE));
        modelFailed = FAILED(SimConnect_RequestDataOnSimObject(handle, requestUserModel, defineUserModel,
                                                               SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE));
        return S_OK;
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
    // The ground flag counts only once it is known; until then the position is looked up as not on
    // the ground.
    return gf_standNameAt(data.latitude, data.longitude, userOnGround.load() && userOnGroundKnown.load());
}

}  // namespace qdr
