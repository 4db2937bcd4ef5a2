// A second program on the same store, for the tests that need more than one
// process: it runs updates and creations against the local Workshop, or holds
// one of the store's locks until it is killed.
//
//   workshop_worker run ITEM CONTENT PREVIEW NOTES UPDATES CREATES [FAULT_STEP]
//       UPDATES item updates of ITEM (content folder CONTENT, preview file PREVIEW or "-", metadata
//       NOTES, title and change notes NOTES-<n>) taking turns with CREATES creations; prints "update <code>" and
//       "create <code> <id>" per result. With FAULT_STEP the first update's commit exits there.
//   workshop_worker hold LOCK_FILE
//       takes the lock, prints "held", and waits until killed.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <steam/steam_api.h>
#include <steam/steam_test_control.h>
#include <steam/storelock.h>
#include <string>
#include <unistd.h>

namespace {

class Results
{
public:
    void onCreated(CreateItemResult_t* result, bool)
    {
        std::printf("create %d %llu\n", int(result->m_Result), static_cast<unsigned long long>(result->m_ItemId));
        done = true;
    }
    void onSubmitted(SubmitItemUpdateResult_t* result, bool)
    {
        std::printf("update %d\n", int(result->m_Result));
        done = true;
    }

    bool done = false;
    CCallResult<Results, CreateItemResult_t> created;
    CCallResult<Results, SubmitItemUpdateResult_t> submitted;
};

void pump(Results& results)
{
    while (!results.done) {
        SteamAPI_RunCallbacks();
        ::usleep(500);
    }
    results.done = false;
    std::fflush(stdout);
}

int run(char** argv, int argc)
{
    const WorkshopItemId item = std::strtoull(argv[2], nullptr, 10);
    const std::string content = argv[3];
    const std::string preview = std::strcmp(argv[4], "-") == 0 ? std::string() : std::string(argv[4]);
    const std::string notes = argv[5];
    const int updates = std::atoi(argv[6]);
    const int creates = std::atoi(argv[7]);
    if (argc > 8)
        LocalWorkshopTest::SetCommitFault(std::atoi(argv[8]), LocalWorkshopTest::CommitFault::Exit);
    if (!SteamAPI_Init())
        return 2;

    Results results;
    for (int n = 0; n < updates || n < creates; ++n) {
        if (n < updates) {
            ISteamUGC* ugc = SteamUGC();
            const UgcUpdateHandle update = ugc->StartItemUpdate(480, item);
            const std::string title = notes + "-" + std::to_string(n);
            ugc->SetItemTitle(update, title.c_str());
            ugc->SetItemContent(update, content.c_str());
            ugc->SetItemPreview(update, preview.c_str());
            ugc->SetItemMetadata(update, notes.c_str());
            results.submitted.Set(ugc->SubmitItemUpdate(update, title.c_str()), &results, &Results::onSubmitted);
            pump(results);
        }
        if (n < creates) {
            results.created.Set(SteamUGC()->CreateItem(480, k_EWorkshopFileTypeCommunity), &results,
                                &Results::onCreated);
            pump(results);
        }
    }
    SteamAPI_Shutdown();
    return 0;
}

int hold(const char* lockFile)
{
    StoreLock lock;
    if (lock.acquire(lockFile, std::chrono::milliseconds(0)) != StoreLock::Outcome::Held)
        return 2;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc >= 8 && std::strcmp(argv[1], "run") == 0)
        return run(argv, argc);
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0)
        return hold(argv[2]);
    std::fprintf(stderr, "usage: see the comment at the top of workshopworker.cpp\n");
    return 1;
}
