// Uploads from the user folder's outgoing/ to the test race server: the
// bytes it reassembles against the file (cmp), the parts and their pace,
// the empty file, a denial, refused names, and sendfile offline.
#include "client_fixture.h"

#include <sys/stat.h>

#include <cstdlib>

namespace net_test {
namespace {

// Joins a race on the test server with temporary folders standing for the user folder and the game
// data, so a test can put files in outgoing/ and compare them with what the server collected. The
// environment has to point at those folders before the client is set up.
class file_upload : public client_session {
protected:
    kr_test::temp_dir home, data;
    std::string saved_data_home;

    void SetUp() override
    {
        const char *d = getenv("XDG_DATA_HOME");
        // Copied into a string because the pointer from getenv may no longer hold after the setenv
        // below.
        saved_data_home = d ? d : "";
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        setenv("KR_HOME", data.path().c_str(), 1);
        reset_file_index_for_tests();
        client_session::SetUp();
        start();
        ASSERT_TRUE(run_until([] { return client_state == 11; }));
        server->settings.state_interval = 1 << 30;
        log.skip();
    }
    void TearDown() override
    {
        // The client is taken down first, while the environment still points at the temporary
        // folders.
        client_session::TearDown();
        setenv("XDG_DATA_HOME", saved_data_home.c_str(), 1);
        unsetenv("KR_HOME");
        reset_file_index_for_tests();
    }
    std::string outgoing(const std::string &name) const { return "Kestrun/outgoing/" + name; }
    // Valid only once a client has joined, which SetUp waits for.
    const test_server::client &at_server() const { return server->clients[0]; }
    /// The client's subtype-24 texts the server took, in order (parts shortened to their first 10 bytes).
    std::vector<std::string> commands_at_server() const
    {
        std::vector<std::string> out;
        for (const auto &r : at_server().delivered)
            if (r.subtype == 24)
                out.emplace_back(r.payload.begin(), r.payload.begin() + std::min<size_t>(r.payload.size(), 10));
        return out;
    }
};

std::string file_with_nuls(size_t size)
{
    std::string s(size, '\0');
    // Every seventh byte is NUL, starting with the first, so code that treats a part as a C string
    // would lose data.
    for (size_t k = 0; k < size; k++)
        s[k] = (char)(k % 7 == 0 ? 0 : (k * 131 + 7) & 0xff);
    return s;
}

TEST_F(file_upload, AFileWithNulsArrivesWholeWhileAcknowledgementsAreLost)
{
    std::string contents = file_with_nuls(3000);
    home.write(outgoing("big.bin"), contents);
    test_server::fault_knobs lossy;
    // Loss is set towards the client only: the parts reach the server, but many acknowledgements
    // do not come back.
    lossy.drop_percent = 40;
    server->settings.reliable.to_client = lossy;

    start_file_upload("/sendfile big.bin");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Sending file"});
    // The closing command is prepared at the start and kept until the last part has been queued.
    EXPECT_STREQ(upload_command, "namefile big.bin");
    // Each part is queued 0.25 s after the one before, acknowledged or not.
    std::vector<double> queued;
    // Read after "sendfile" was queued, so the times collected below cover the parts and the name
    // but not that first command.
    uint32_t seq = reliable_send_seq;
    int32_t longest_queue = 0;
    ASSERT_TRUE(run_until(
        [&] {
            if (reliable_send_seq != seq) {
                queued.push_back(game_clock);
                seq = reliable_send_seq;
            }
            longest_queue = std::max(longest_queue, reliable_list_length(reliable_queue));
            return !at_server().uploads.empty();
        },
        128 * 60));
    ASSERT_EQ(at_server().uploads.size(), 1u);
    const test_server::upload &u = at_server().uploads[0];
    EXPECT_EQ(u.name, "big.bin");
    // What the server put together is the file, byte for byte.
    home.write("received.bin", std::string(u.data.begin(), u.data.end()));
    // cmp exits with 0 only when the two files are identical.
    EXPECT_EQ(kr_test::run_command("cmp " + home.file(outgoing("big.bin")) + " " + home.file("received.bin")), 0);

    std::vector<size_t> parts;
    for (const auto &r : at_server().delivered)
        if (r.subtype == 24 && r.payload.size() >= 10 && std::string(r.payload.begin(), r.payload.begin() + 10) == "sendpart -")
            parts.push_back(r.payload.size() - 10);
    // 3000 bytes are 11 parts of 256 and a last one of 184.
    ASSERT_EQ(parts.size(), 12u);
    for (size_t k = 0; k + 1 < parts.size(); k++)
        EXPECT_EQ(parts[k], 256u);
    EXPECT_EQ(parts.back(), 3000u - 11 * 256);
    // 12 parts and the name, each 0.25 s after the one before.
    ASSERT_EQ(queued.size(), 13u);
    // The exact comparison holds because 0.25 s is 32 ticks of 1/128 s, and these values have no
    // rounding error in binary.
    for (size_t k = 1; k < queued.size(); k++)
        EXPECT_DOUBLE_EQ(queued[k] - queued[k - 1], 0.25) << k;
    // More than two entries waiting at once shows that parts are queued without waiting for
    // earlier acknowledgements.
    EXPECT_GT(longest_queue, 2);
    EXPECT_EQ(commands_at_server().front(), "sendfile");
    EXPECT_EQ(commands_at_server().back(), "namefile b");
    EXPECT_EQ(upload_file, nullptr);
}

TEST_F(file_upload, AnEmptyFileSendsItsNameStraightAfterTheServerIsReady)
{
    home.write(outgoing("empty.txt"), "");
    start_file_upload("/sendfile empty.txt");
    uint32_t announced = reliable_send_seq;
    // run_until checks after each tick, so it stops right after the step that set upload_ready and
    // the next check sees what that same step queued.
    ASSERT_TRUE(run_until([] { return upload_ready == 1; }, 512));
    // In the step that took "sendready" the name was queued.
    EXPECT_EQ(reliable_send_seq, announced + 1);
    EXPECT_EQ(upload_file, nullptr);
    ASSERT_TRUE(run_until([&] { return !at_server().uploads.empty(); }, 512));
    EXPECT_EQ(at_server().uploads[0].name, "empty.txt");
    EXPECT_TRUE(at_server().uploads[0].data.empty());
    EXPECT_EQ(commands_at_server(), (std::vector<std::string>{"sendfile", "namefile e"}));
}

TEST_F(file_upload, SendDeniedMidUploadStopsIt)
{
    home.write(outgoing("big.bin"), file_with_nuls(3000));
    start_file_upload("/sendfile big.bin");
    // "sendfile" and at least three parts have arrived, so the upload is well under way but far
    // from its twelve parts.
    ASSERT_TRUE(run_until([&] { return commands_at_server().size() >= 4; }, 128 * 10));
    server->send_command(0, "senddenied");
    ASSERT_TRUE(run_until([&] { return log.has("Send file denied"); }, 512));
    EXPECT_EQ(upload_file, nullptr);
    EXPECT_EQ(upload_ready, 0);
    EXPECT_STREQ(upload_command, "");
    uint32_t seq = reliable_send_seq;
    // Three seconds would be enough for twelve more parts; none may be queued, and what was
    // already waiting must drain.
    run(128 * 3);
    EXPECT_EQ(reliable_send_seq, seq);
    EXPECT_EQ(reliable_queue, nullptr);
    EXPECT_TRUE(at_server().uploads.empty());
    // "sendfile" and all twelve parts would make 13, so fewer means the file was really cut off.
    EXPECT_LT(commands_at_server().size(), 13u);
    EXPECT_NE(commands_at_server().back(), "namefile b");
}

TEST_F(file_upload, ANewUploadReplacesARunningOneAndWaitsForItsOwnAnswer)
{
    home.write(outgoing("a.bin"), file_with_nuls(3000));
    home.write(outgoing("b.txt"), "second file");
    start_file_upload("/sendfile a.bin");
    ASSERT_TRUE(run_until([&] { return commands_at_server().size() >= 3; }, 128 * 10));
    log.skip();
    start_file_upload("/sendfile b.txt");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Stopping previous transfer", "Sending file"}));
    // The earlier "sendready" belonged to a.bin; b.txt must not send parts until the server has
    // answered its own request.
    EXPECT_EQ(upload_ready, 0);
    ASSERT_TRUE(run_until([&] { return !at_server().uploads.empty(); }, 128 * 10));
    // The parts of a.bin were never closed by a name, so they make no upload, and the contents
    // below show they are not mixed into b.txt.
    ASSERT_EQ(at_server().uploads.size(), 1u);
    EXPECT_EQ(at_server().uploads[0].name, "b.txt");
    EXPECT_EQ(std::string(at_server().uploads[0].data.begin(), at_server().uploads[0].data.end()), "second file");
}

TEST_F(file_upload, RefusedNamesSendNothing)
{
    home.write(outgoing("notes.txt"), "notes");
    // A directory can be opened for reading with fopen on Linux, so a successful open alone would
    // not refuse this name.
    mkdir(home.file(outgoing("folder")).c_str(), 0755);
    const std::string alphanumeric = "Filename may only contain alphanumeric characters, '_' or '.'";
    struct row {
        std::string line, said;
    } rows[] = {
        {"/sendfile a-b", alphanumeric},
        {"/sendfile x/y", alphanumeric},
        {"/sendfile ../notes.txt", alphanumeric},
        {"/sendfile notes.txt ", alphanumeric},
        {"/sendfile caf\xe9", alphanumeric},
        {"/sendfile " + std::string(1100, 'n'), "Filename too long"},
        {"/sendfile " + std::string(1014, 'n'), "Filename too long"},
        {"/sendfile " + std::string(1013, 'n'), "Can't open file"},
        {"/sendfile", "Can't open file"},
        {"/sendfile ", "Can't open file"},
        {"/sendfile .", "Can't open file"},
        {"/sendfile ..", "Can't open file"},
        {"/sendfile folder", "Can't open file"},
        {"/sendfile missing.txt", "Can't open file"},
    };
    // The two lengths at the limit are a pair: 1014 characters are refused as too long, while 1013
    // pass that check and fail only because no such file can be opened. A trailing space counts as
    // part of the name.
    for (const row &r : rows) {
        // Shortened so that a failure does not print a name of 1100 characters.
        SCOPED_TRACE(r.line.substr(0, 40));
        log.skip();
        uint32_t seq = reliable_send_seq;
        start_file_upload(r.line.c_str());
        EXPECT_EQ(log.lines(), std::vector<std::string>{r.said});
        EXPECT_EQ(reliable_send_seq, seq);
        EXPECT_EQ(upload_file, nullptr);
    }
    // One second gives anything queued by mistake time to reach the server.
    run(128);
    EXPECT_TRUE(commands_at_server().empty());
    // The command word is the first word, whatever it is.
    log.skip();
    start_file_upload("  sendfile \t notes.txt");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Sending file"});
}

TEST_F(file_upload, SendfileOfflineSaysSoAndKeepsNothingOpen)
{
    home.write(outgoing("notes.txt"), "notes");
    // The file exists and its name is valid, so being offline is the one reason left for the
    // refusal.
    reset_network_client();
    log.skip();
    start_file_upload("/sendfile notes.txt");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Not connected to server"});
    EXPECT_EQ(upload_file, nullptr);
    EXPECT_STREQ(upload_command, "");
    EXPECT_EQ(reliable_queue, nullptr);
}

TEST_F(file_upload, TheDisconnectEndsARunningUpload)
{
    home.write(outgoing("big.bin"), file_with_nuls(3000));
    start_file_upload("/sendfile big.bin");
    ASSERT_TRUE(run_until([] { return upload_ready == 1; }, 512));
    // At 0.25 s a part the 3000 bytes take about three seconds, so the file is still open when the
    // reset comes.
    ASSERT_NE(upload_file, nullptr);
    reset_network_client();
    EXPECT_EQ(upload_file, nullptr);
    EXPECT_EQ(upload_ready, 0);
    EXPECT_STREQ(upload_command, "");
}

} // namespace
} // namespace net_test
