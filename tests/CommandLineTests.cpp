// Runs the lumo-share executable end to end on real files, with its storage root under a private
// data folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

extern "C" {
#include <libavformat/version.h>
}

#include "LumoShare.hpp"
#include "ServiceFixture.hpp"
#include "ShareTestServer.hpp"
#include "TemporaryDirectory.hpp"
#include "TestCommand.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::shellQuoted;

/// A loopback port that refuses every connection, held for the test's life: the tool pointed at
/// it fails at once and never reaches a real service.
struct RefusingPort {
  std::string apiBase() const { return "http://127.0.0.1:" + std::to_string(port) + "/api/v1"; }
  int port = 0;
  FileDescriptor socket = testing::boundLoopbackSocket(port);
};

/// Runs the tool in a folder of its own that holds "notes.txt".
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(folder / "notes.txt") << "notes"; }
  testing::CommandResult run(const std::string& arguments, const std::string& input = "") {
    return runFed(arguments, "printf '%s' " + shellQuoted(input));
  }
  /// Runs the tool with the output of the shell command `feeder` as standard input.
  testing::CommandResult runFed(const std::string& arguments, const std::string& feeder) {
    const auto command = feeder + " | " + tool(arguments) + " 2>" + shellQuoted(folder / "stderr");
    auto result = testing::runCommand(command);
    std::ifstream errors(folder / "stderr");
    stderrText.assign(std::istreambuf_iterator<char>(errors), {});
    return result;
  }
  /// The shell command that runs the tool in the test's folder, with its private data and
  /// configuration; the caller adds its standard input and output.
  std::string tool(const std::string& arguments) const {
    return "(cd " + shellQuoted(folder.path()) +
           " && export XDG_DATA_HOME=" + shellQuoted(folder / "data") +
           " XDG_CONFIG_HOME=" + shellQuoted(folder / "config") + " && exec " +
           shellQuoted(LUMO_SHARE_EXECUTABLE) + " " + arguments + ")";
  }
  std::vector<QueuedShare> queued() { return PendingShareQueue(storage()).all(); }
  ShareStorage storage() const {
    return ShareStorage{folder / "data/group.com.lumo.share", ShareStorageLocation::appGroup};
  }

  testing::TemporaryDirectory folder;
  std::string stderrText;
};

TEST_F(CommandLineTest, StageListAndRemove) {
  fs::create_directories(folder / "Sample Folder/sub");
  std::ofstream(folder / "Sample Folder/sub/a.txt") << "alpha";

  const auto folderShare = run("stage 'Sample Folder' notes.txt");
  EXPECT_EQ(folderShare.status, 0) << stderrText;
  EXPECT_NE(folderShare.output.find("  类型：文件\n"), std::string::npos) << folderShare.output;
  EXPECT_NE(folderShare.output.find("  附件：2 个\n"), std::string::npos);

  const auto piped = run("stage --text - https://lumo.example/page --json", "from a pipe\n");
  EXPECT_EQ(piped.status, 0) << stderrText;
  const auto staged = ShareJSON::decoder().decode<StagedShare>(piped.output);
  EXPECT_EQ(staged.payload.text, "from a pipe");
  EXPECT_EQ(staged.payload.url, "https://lumo.example/page");

  const auto shares = queued();
  ASSERT_EQ(shares.size(), 2u);
  const auto listing = run("queue");
  EXPECT_EQ(listing.status, 0);
  EXPECT_NE(listing.output.find(shares[0].staged().clientShareId), std::string::npos);
  EXPECT_NE(listing.output.find("Sample Folder.zip"), std::string::npos);

  EXPECT_EQ(run("queue remove " + shares[0].staged().clientShareId).status, 0);
  EXPECT_EQ(queued().size(), 1u);
  EXPECT_NE(run("queue remove no-such-share").status, 0);
  EXPECT_NE(stderrText.find("队列中没有分享 no-such-share。"), std::string::npos);

  // A damaged entry is said once, with where it lies, and the listing goes on without it.
  fs::create_directories(storage().pendingDirectory("damaged"));
  std::ofstream(storage().pendingDirectory("damaged") / "share.json") << "{not json";
  const auto damaged = run("queue");
  EXPECT_EQ(damaged.status, 0);
  EXPECT_NE(damaged.output.find(shares[1].staged().clientShareId), std::string::npos);
  EXPECT_EQ(stderrText, "lumo-share: 有 1 个队列条目无法读取，未列出：\n  " +
                            (storage().pendingDirectory("damaged") / "share.json").string() + "\n");
}

TEST_F(CommandLineTest, AFallbackRootIsSaidOnceAndTheNextProgramFindsItsQueue) {
  fs::create_directories(folder / "data");
  std::ofstream(folder / "data/group.com.lumo.share") << "not a folder";  // no container
  const auto runtime = testing::TemporaryDirectory();
  const auto inRuntime = "export XDG_RUNTIME_DIR=" + shellQuoted(runtime.path()) + " && ";
  const auto staged = testing::runCommand(inRuntime + tool("stage --json notes.txt 2>&1"));
  // The notice first, once, naming the folder that cannot be written and the one used instead.
  const auto noticeLine = [&](const std::string& output) {
    return output.substr(0, output.find('\n'));
  };
  const auto line = noticeLine(staged.output);
  EXPECT_EQ(line.rfind("lumo-share: ", 0), 0u) << staged.output;
  EXPECT_NE(line.find((folder / "data/group.com.lumo.share").string()), std::string::npos);
  EXPECT_NE(line.find((runtime / "lumo-share").string()), std::string::npos);
  EXPECT_EQ(staged.output.find(line, line.size()), std::string::npos) << "said once";
  const auto id = staged.output.substr(staged.output.find(R"({"clientShareId":")") + 18, 36);
  const auto listed = testing::runCommand(inRuntime + tool("queue --json 2>&1"));
  EXPECT_NE(listed.output.find(id), std::string::npos) << "a second program, the same queue";
  EXPECT_EQ(noticeLine(listed.output), line) << "and it says where";
}

TEST_F(CommandLineTest, NothingUsableReportsWhyAndStandardInputIsBoundedTextOrAnyFile) {
  fs::create_directories(folder / "locked");
  std::ofstream(folder / "present.txt") << "here";
  EXPECT_EQ(run("stage missing.txt").status, 3);
  EXPECT_EQ(stderrText, "lumo-share: missing.txt：文件或文件夹不存在\n");
  EXPECT_EQ(run("share present.txt missing.txt").status, 2) << "no partial share";
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(run("stage pipe").status, 3);
  EXPECT_EQ(stderrText,
            "lumo-share: 已跳过 pipe：无法复制用于分享\n"
            "lumo-share: 没有读到可分享的内容。\n")
      << "the loader's reasons in plain words";
  fs::create_symlink("loop", folder / "loop");
  EXPECT_EQ(run("stage loop").status, 3);
  EXPECT_EQ(stderrText, "lumo-share: loop：符号链接形成了循环\n");
  if (::geteuid() != 0) {  // root reads everything
    fs::permissions(folder / "locked", fs::perms::none);
    EXPECT_EQ(run("stage locked").status, 3);
    EXPECT_EQ(stderrText, "lumo-share: locked：没有读取权限\n");
    fs::permissions(folder / "locked", fs::perms::owner_all);
  }
  EXPECT_TRUE(queued().empty());
  EXPECT_NE(run("stage").status, 0);
  EXPECT_EQ(run("--help").status, 0);

  const auto before = storage().pendingDirectories().size();
  const auto endless = runFed("stage --text - --json", "cat /dev/zero | tr '\\0' 'y'");
  EXPECT_EQ(endless.status, 0) << stderrText;
  EXPECT_NE(stderrText.find("只读取了前 32768 字节"), std::string::npos) << stderrText;
  EXPECT_EQ(ShareJSON::decoder().decode<StagedShare>(endless.output).payload.text->size(), 16384u);

  const auto picture =
      runFed("stage - --json",
             "cat " + shellQuoted(std::string(LUMO_TEST_FIXTURES) + "/media/picture-300x200.png"));
  EXPECT_EQ(picture.status, 0) << stderrText;
  const auto staged = ShareJSON::decoder().decode<StagedShare>(picture.output);
  ASSERT_EQ(staged.attachments.size(), 1u);
  EXPECT_EQ(staged.attachments[0].originalName, "stdin.png");
  EXPECT_EQ(staged.attachments[0].width, 300);
  const auto binary = runFed("stage - --json", "head -c 3000000 /dev/urandom");
  EXPECT_EQ(ShareJSON::decoder().decode<StagedShare>(binary.output).totalBytes, 3000000);
  EXPECT_EQ(storage().pendingDirectories().size(), before + 3)
      << "the spooled input left a folder behind";

  EXPECT_EQ(run("stage --text - -", "x").status, 2);
}

TEST_F(CommandLineTest, MediaIsStagedWithoutSizeOrDurationWhenLibavformatCannotBeLoaded) {
  // The library path leads to a libavformat that is no library, so loading it fails.
  const auto libraries = folder / "libraries";
  fs::create_directories(libraries);
  std::ofstream(libraries / ("libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR)))
      << "not a library";
  const auto media = fs::path(LUMO_TEST_FIXTURES) / "media";
  const auto files =
      shellQuoted(media / "picture-300x200.png") + " " + shellQuoted(media / "video-12.3456s.mp4");
  const auto result = testing::runCommand("export LD_LIBRARY_PATH=" + shellQuoted(libraries) +
                                          " && " + tool("stage --json " + files) + " </dev/null");
  ASSERT_EQ(result.status, 0);
  const auto staged = ShareJSON::decoder().decode<StagedShare>(result.output);
  ASSERT_EQ(staged.attachments.size(), 2u);
  for (const auto& attachment : staged.attachments) {
    EXPECT_FALSE(attachment.width || attachment.height || attachment.durationMs)
        << attachment.originalName.value_or("");
  }
}

TEST_F(CommandLineTest, AnswersNameTheToolAndSayWhatWaits) {
  EXPECT_EQ(run("--version").output, std::string("lumo-share ") + lumoShareVersion + "\n");
  EXPECT_NE(run("queue retry --help").output.find("\nUsage: lumo-share queue retry [OPTIONS]"),
            std::string::npos);
  const std::vector<std::pair<std::string, std::string>> emptyAnswers{
      {"queue", "队列是空的。\n"},
      {"recent", "还没有上传记录。\n"},
      {"queue --json", "[]\n"},
      {"recent --json", "[]\n"},
  };
  for (const auto& [arguments, answer] : emptyAnswers) EXPECT_EQ(run(arguments).output, answer);

  const RefusingPort service;
  ASSERT_EQ(run("config server " + service.apiBase()).status, 0) << stderrText;
  ASSERT_EQ(run("stage notes.txt").status, 0) << stderrText;
  const auto id = queued().at(0).staged().clientShareId;
  // The failed share is counted once, as failed, and then waits for its next attempt: the drain
  // says when it is due (in the tool's local time) and how to send it now. So does a share a
  // killed program left uploading, which the queue takes back once its attempt is old enough.
  const auto waits = [&](const std::string& counts) {
    return ::testing::MatchesRegex(counts +
                                   "\n1 条分享在队列中等待。\n"
                                   "下一条到期：20[0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9:]{5}；"
                                   "到期后由下一次 `lumo-share drain` 发送。\n"
                                   "现在就发送：`lumo-share queue retry " +
                                   id + "`\n");
  };
  const auto failedOnce = run("drain");
  EXPECT_EQ(failedOnce.status, 1);
  EXPECT_THAT(failedOnce.output,
              waits("已发布 0 条，失败 1 条（留在队列中等待重试），另有 0 条在等待"));
  EXPECT_THAT(run("drain").output,
              waits("已发布 0 条，失败 0 条（留在队列中等待重试），另有 1 条在等待"));
  auto left = queued().at(0);
  left.entry.state = ShareQueueEntry::State::uploading;
  left.entry.lastAttemptAtMs = currentTimeMs();
  ShareJSON::write(left.entry, left.directoryURL / "share.json");
  const auto listed = run("queue").output;
  const auto drained = run("drain").output;
  EXPECT_THAT(drained, waits("已发布 0 条，失败 0 条（留在队列中等待重试），另有 1 条在等待"));
  const std::string due = "下一条到期：";
  EXPECT_THAT(listed, ::testing::HasSubstr(drained.substr(drained.find(due) + due.size(), 16)))
      << "the queue lists it due when the drain says";
  EXPECT_NE(run("drain --json").output.find(R"("waiting":1)"), std::string::npos);
}

/// A drain publishing a share to a service that has not answered yet, while a second program
/// retries, removes or drains that share: each says that another program is publishing it, and
/// the drain's own attempt decides.
TEST_F(CommandLineTest, ASecondProgramLeavesAShareBeingPublishedAlone) {
  auto silent = std::make_unique<testing::ShareTestServer>();
  testing::ScriptedReply noAnswer;
  noAnswer.ending = testing::ScriptedReply::Ending::neverAnswer;
  silent->setFallback(noAnswer);
  ASSERT_EQ(run("config server " + silent->apiBase().absoluteString()).status, 0) << stderrText;
  ASSERT_EQ(run("stage notes.txt").status, 0) << stderrText;
  const auto id = queued().at(0).staged().clientShareId;
  auto drain = std::async(std::launch::async, [command = tool("drain") + " 2>&1"] {
    return testing::runCommand(command);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (silent->requestCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(silent->requestCount(), 0u) << "the drain never reached the service";

  const auto busy = "lumo-share: 另一个程序正在发布分享 " + id;
  for (const auto* arguments : {"queue retry ", "queue retry --all", "queue remove "}) {
    const std::string command = arguments;
    EXPECT_EQ(run(command.back() == ' ' ? command + id : command).status, 1) << command;
    EXPECT_EQ(stderrText.rfind(busy, 0), 0u) << command << ": " << stderrText;
    EXPECT_EQ(stderrText.find("queue retry"), std::string::npos) << "no advice to retry";
  }
  EXPECT_EQ(run("drain").output,
            "已发布 0 条，失败 0 条（留在队列中等待重试），另有 0 条在等待\n"
            "1 条分享正由另一个程序发布。\n");

  silent.reset();  // the connection closes: the drain's attempt fails and keeps the share
  const auto drained = drain.get();
  EXPECT_EQ(drained.status, 1) << drained.output;
  EXPECT_NE(drained.output.find("已发布 0 条，失败 1 条"), std::string::npos) << drained.output;
  EXPECT_EQ(queued().size(), 1u);
}

TEST_F(CommandLineTest, SharesPrintTheLinkAloneAndExitAsDocumented) {
  testing::TemporaryDirectory data;
  auto service = std::make_unique<testing::RunningService>(
      testing::serviceOptions(data.path(), testing::systemNow));
  const auto origin = "http://127.0.0.1:" + std::to_string(service->port);
  ASSERT_EQ(run("config server " + origin + "/api/v1").status, 0) << stderrText;

  const auto anonymous = run("notes.txt");  // "share" is the default command
  EXPECT_EQ(anonymous.status, 0) << stderrText;
  EXPECT_EQ(anonymous.output.rfind(origin + "/", 0), 0u) << anonymous.output;
  EXPECT_EQ(anonymous.output.find('\n'), anonymous.output.size() - 1) << "the link alone";
  EXPECT_NE(stderrText.find("匿名发布，登录后可认领"), std::string::npos) << stderrText;

  EXPECT_EQ(stderrText.find("\x1b["), std::string::npos) << "no bar, no QR code off a terminal";
  // On a terminal (a pseudo-terminal here) the upload shows its progress and the link its code.
  const auto pty =
      testing::runCommand("script -q -c " + shellQuoted(tool("share notes.txt")) + " /dev/null");
  EXPECT_NE(pty.output.find("\x1b[K[########################]"), std::string::npos) << pty.output;
  EXPECT_NE(pty.output.find("\x1b[30;47m"), std::string::npos) << "the QR code";

  const auto json = run("share --json https://example.org/page");
  EXPECT_EQ(ShareJSON::decoder().decode<ShareUploadOutcome>(json.output).kind, "link");

  service->service.store().addAccount({"ana-id", "ana", "hobby", testing::systemNow()});
  const auto token = service->service.secrets().issueToken("ana-id", testing::systemNow(), 1);
  EXPECT_EQ(run("login -", token).status, 0) << stderrText;
  EXPECT_NE(stderrText.find("认领：发送 3 条，绑定 3 条"), std::string::npos) << stderrText;
  EXPECT_NE(run("recent").output.find("匿名，认领：已认领"), std::string::npos);
  EXPECT_NE(run("plan").output.find("(hobby)"), std::string::npos) << stderrText;
  EXPECT_NE(run("bind --json").output.find(R"("attempted":0)"), std::string::npos);
  EXPECT_EQ(run("health").status, 0) << stderrText;
  // This machine paired to the account hears of the account's new shares.
  const auto code = ShareJSON::decoder().decode<PairStartResult>(run("devices pair --json").output);
  EXPECT_EQ(run("devices claim " + code.code).status, 0) << stderrText;
  EXPECT_NE(run("devices").output.find("linux"), std::string::npos);
  EXPECT_EQ(run("share --text 'for the paired machine'").status, 0) << stderrText;
  const auto feed =
      ShareJSON::decoder().decode<DeviceNoticeListResult>(run("notices --json").output);
  ASSERT_EQ(feed.notices.size(), 1u) << stderrText;
  EXPECT_EQ(run("notices --ack " + feed.notices[0].id + " shown").status, 0) << stderrText;
  EXPECT_EQ(run("login", "not a token").status, 2);
  EXPECT_NE(run("status").output.find("登录：已登录\n"), std::string::npos)
      << "a refused token kept none";

  EXPECT_EQ(run("settings retention 30d").status, 0);
  EXPECT_EQ(run("settings retention 2d").status, 2);
  EXPECT_EQ(run("settings retention").output, "30d\n");
  EXPECT_EQ(run("share --slug no notes.txt").status, 2);
  EXPECT_NE(stderrText.find("短链需 4–32 位字母、数字或连字符"), std::string::npos) << stderrText;
  EXPECT_EQ(run("share --text ' '").status, 3);
  EXPECT_NE(run("").output.find("Usage"), std::string::npos) << "no arguments: the help";

  const auto port = service->port;
  service.reset();  // the service is gone: the share is kept for a retry
  EXPECT_EQ(run("notes.txt").status, 1);
  EXPECT_NE(stderrText.find("lumo-share drain"), std::string::npos) << stderrText;
  EXPECT_EQ(queued().size(), 1u);
  service = std::make_unique<testing::RunningService>(
      testing::serviceOptions(data.path(), testing::systemNow), port);
  EXPECT_EQ(run("queue retry").status, 2) << "an identifier or --all";
  const auto retried = run("queue retry --all");
  EXPECT_EQ(retried.status, 0) << stderrText;
  EXPECT_EQ(retried.output.rfind(origin + "/", 0), 0u) << retried.output;
  EXPECT_TRUE(queued().empty());
}

/// Shares taken back by slug or short link as printed, each outcome in its own line or JSON
/// object: anonymous ones by their claim, signed-in ones with their account only; a name with no
/// upload on this machine takes nothing back; `recent --check` marks a share the service no
/// longer serves; a service without the routes says so and the record stays.
TEST_F(CommandLineTest, SharesAreTakenBackBySlugOrLinkAndEachOutcomeIsSaid) {
  testing::TemporaryDirectory data;
  testing::RunningService service(testing::serviceOptions(data.path(), testing::systemNow));
  auto& store = service.service.store();
  const auto tokenOf = [&](const std::string& name) {
    store.addAccount({name + "-id", name, "pro", testing::systemNow()});
    return service.service.secrets().issueToken(name + "-id", testing::systemNow(), 1);
  };
  const auto ana = tokenOf("ana"), bo = tokenOf("bo");
  ASSERT_EQ(run("config server " + service.apiBase()).status, 0) << stderrText;
  const auto publish = [&](const std::string& arguments) {
    const auto published = run("share --json " + arguments);
    EXPECT_EQ(published.status, 0) << stderrText;
    return ShareJSON::decoder().decode<ShareUploadOutcome>(published.output);
  };
  ASSERT_EQ(run("login -", ana).status, 0) << stderrText;
  const auto anas = publish("--text 'signed in'");
  ASSERT_EQ(run("logout").status, 0);
  const auto text = publish("--text 'the wrong text'");
  const auto link = publish("https://example.org/wrong-chat");
  const auto elsewhere = publish("--text 'taken back elsewhere'");
  const auto kept = publish("--text 'on a service without the routes'");
  ASSERT_TRUE(store.remove(elsewhere.slug, "deleted", testing::systemNow()));

  const auto checked = run("recent --check").output;
  EXPECT_THAT(checked, ::testing::HasSubstr(elsewhere.shortUrl));
  const auto mark = checked.find("服务已不再提供");
  ASSERT_NE(mark, std::string::npos) << checked;
  EXPECT_EQ(checked.rfind('\n', mark) + 1, checked.find(elsewhere.shortUrl)) << "its line";
  EXPECT_EQ(checked.find("服务已不再提供", mark + 1), std::string::npos) << "it alone";
  EXPECT_THAT(run("recent --check --json").output, ::testing::HasSubstr(R"("served":false)"));

  testing::ShareTestServer older;
  older.setFallback(testing::ScriptedReply::json(405, ""));
  const auto pages = kept.shortUrl.substr(0, kept.shortUrl.size() - kept.slug.size());
  // What each step says is on standard output when it succeeds or prints JSON, else on standard
  // error.
  const std::vector<std::tuple<std::string, std::string, int, std::string>> steps{
      {"delete no-such " + text.slug, "", 2, "这台电脑上没有 no-such 的上传记录"},
      {"delete " + text.shortUrl + "/", "", 0, "已撤回 " + text.shortUrl + "，链接不再有效。"},
      {"delete --json " + text.slug, "", 2, "[]"},  // taken back: no record of it remains
      {"delete --json " + link.slug + " " + link.shortUrl, "", 0,
       R"([{"slug":")" + link.slug + R"(","shortUrl":")" + link.shortUrl +
           R"(","result":"deleted"}])"},
      {"delete " + elsewhere.slug, "", 0, "已撤回 " + elsewhere.shortUrl},
      {"delete " + anas.slug, "", 1, "它属于一个账号，请先登录（`lumo-share login`）"},
      {"login -", bo, 0, "已登录"},
      {"delete " + anas.slug, "", 1, "服务没有找到属于你的这条分享，它可能属于另一个账号"},
      {"login -", ana, 0, "已登录"},
      {"delete " + anas.slug, "", 0, "已撤回 " + anas.shortUrl},
      // Pointed at another service, a share of the first one is not sent there at all.
      {"config server " + older.apiBase().absoluteString(), "", 0, ""},
      {"delete " + kept.slug, "", 1, "这条分享发布在另一个服务上"},
      // The same pages behind an API that lacks the routes.
      {"config server " + older.apiBase().absoluteString() + " --page-base " + pages, "", 0, ""},
      {"delete --json " + kept.slug, "", 1, R"("result":"unsupported")"},
      {"delete " + kept.slug, "", 1, "这个服务不能删除分享，请到它的网站上删除。"},
  };
  for (const auto& [arguments, input, status, says] : steps) {
    const auto result = run(arguments, input);
    EXPECT_EQ(result.status, status) << arguments << ": " << stderrText;
    const bool toOutput = status == 0 || arguments.find("--json") != std::string::npos;
    EXPECT_THAT(toOutput ? result.output : stderrText, ::testing::HasSubstr(says)) << arguments;
  }
  for (const auto& share : {text, link, elsewhere, anas}) {
    EXPECT_EQ(store.goneReason(share.slug), "deleted") << share.slug;
  }
  EXPECT_TRUE(store.share(kept.slug));
  EXPECT_THAT(run("recent --json").output,
              ::testing::AllOf(::testing::HasSubstr(kept.slug),
                               ::testing::Not(::testing::HasSubstr(text.slug))));
}

/// A JSON Web Token of the account "ana" as `TokenImport` reads it (the signature is the
/// service's business).
constexpr const char* anasToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbmEifQ.c2lnbmF0dXJl";

TEST_F(CommandLineTest, TheDefaultPasswordFollowsTheFormsRuleAndTokensNeverComeFromArguments) {
  const auto password = [&] { return ShareSettingsStore{storage()}.load().password; };
  const std::vector<std::tuple<std::string, int, std::string, std::optional<std::string>>> cases{
      {"abc", 2, "口令至少 4 位", std::nullopt},
      {"abcd", 0, "", "abcd"},
      {std::string(129, 'p'), 2, "口令最多 128 位", "abcd"},
      {"", 0, "", std::nullopt},  // an empty answer removes it
  };
  for (const auto& [typed, status, says, stored] : cases) {
    const auto result = testing::runOnTerminal(tool("settings password"), ": ", typed);
    EXPECT_EQ(result.status, status) << typed.size() << " typed: " << result.output;
    EXPECT_NE(result.output.find(says), std::string::npos) << result.output;
    EXPECT_EQ(password(), stored) << typed.size() << " typed";
  }
  EXPECT_EQ(run("settings password abcd").status, 2) << "never an argument";
  EXPECT_EQ(run("settings password", "abcd\n").status, 2) << "never from a pipe";
  EXPECT_EQ(password(), std::nullopt);
  const RefusingPort service;  // the plan refresh after a sign-in fails quickly, nowhere
  ASSERT_EQ(run("config server " + service.apiBase()).status, 0) << stderrText;
  std::ofstream(folder / "token.txt") << anasToken << "\n";
  std::ofstream(folder / "huge.txt") << std::string(100000, 'a');
  const std::string oversized = "head -c 100000 /dev/zero | tr '\\0' a 2>/dev/null";
  // What each case says is on standard error when refused, on standard output when signed in.
  const std::vector<std::tuple<std::string, std::string, int, std::string>> logins{
      {"login " + std::string(anasToken), "true", 2,
       "登录令牌不能作为参数（它会出现在进程列表和命令历史中）"},
      {"login", "echo " + std::string(anasToken), 0, "已登录为 ana"},
      {"login -", "echo " + std::string(anasToken), 0, "已登录为 ana"},
      {"login --token-file token.txt", "true", 0, "已登录为 ana"},
      {"login", oversized, 2, "这比任何登录令牌都长"},
      {"login --token-file huge.txt", "true", 2, "这比任何登录令牌都长"},
      {"login --token-file missing.txt", "true", 2, "missing.txt：No such file or directory"},
      {"login - --token-file token.txt", "echo " + std::string(anasToken), 2, "不能两者都用"},
      {"login", "echo 'not a token'", 2, "这不是登录令牌"},
  };
  const auto tokenFile = storage().tokenMirrorURL();
  for (const auto& [arguments, feeder, status, says] : logins) {
    ASSERT_EQ(run("logout").status, 0) << stderrText;
    const auto result = runFed(arguments, feeder);
    EXPECT_EQ(result.status, status) << arguments << ": " << stderrText;
    EXPECT_NE((status == 0 ? result.output : stderrText).find(says), std::string::npos)
        << arguments << ": " << result.output << stderrText;
    EXPECT_EQ(fs::exists(tokenFile), status == 0) << arguments;
  }
  run("login " + std::string(anasToken));
  EXPECT_NE(stderrText.find("| lumo-share login`"), std::string::npos) << "how to pass it instead";
  EXPECT_NE(stderrText.find("`--token-file FILE`"), std::string::npos) << stderrText;

  // On a terminal the token is asked for, and what is typed is not shown.
  ASSERT_EQ(run("logout").status, 0);
  const auto typed = testing::runOnTerminal(tool("login"), "）：", anasToken);
  EXPECT_EQ(typed.status, 0) << typed.output;
  EXPECT_NE(typed.output.find("已登录为 ana"), std::string::npos) << typed.output;
  EXPECT_EQ(typed.output.find(anasToken), std::string::npos) << "echoed: " << typed.output;
}

/// Every command on storage it cannot write: the storage root cannot be created, or it holds a
/// queue (one share queued, one failed) and a sign-in whose folders are all read-only. The
/// configuration folder is read-only in both. Each command ends with a plain message and its
/// own exit code, never with an abort.
TEST_F(CommandLineTest, EveryCommandFailsInPlainWordsOnUnwritableStorage) {
  const RefusingPort service;
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  fs::permissions(folder / "notes.txt", fs::perms::others_read, fs::perm_options::add);
  const auto environment = [&](const std::string& name) {
    const auto home = folder / name;
    return "cd " + shellQuoted(folder.path()) + " && export HOME=" + shellQuoted(home / "home") +
           " XDG_DATA_HOME=" + shellQuoted(home / "data") +
           " XDG_CONFIG_HOME=" + shellQuoted(home / "config") +
           " XDG_RUNTIME_DIR=" + shellQuoted(home / "runtime");
  };
  const auto runTool = [&](const std::string& name, const std::string& arguments,
                           const std::string& input) {
    return testing::runCommandUnprivileged(environment(name) + " && printf '%s' " +
                                           shellQuoted(input) + " | " +
                                           shellQuoted(LUMO_SHARE_EXECUTABLE) + " " + arguments);
  };
  // Files of the tool's user, as the tool sees them (it runs unprivileged when the tests are
  // root); `writable` false takes every write permission away, as far as its owner goes.
  const auto prepare = [&](const std::string& name, bool writable) {
    for (const auto& entry : fs::recursive_directory_iterator(folder / name)) {
      if (::geteuid() == 0)
        ::lchown(entry.path().c_str(), testing::unprivilegedId, testing::unprivilegedId);
      fs::permissions(entry.path(), fs::perms::owner_write,
                      writable ? fs::perm_options::add : fs::perm_options::remove);
    }
  };
  for (const auto* name : {"fresh", "kept"}) {
    for (const auto* sub : {"home", "data", "config", "runtime"}) {
      fs::create_directories(folder / name / sub);
    }
  }
  prepare("kept", true);
  // No data folder can be written: the storage root is the private one under the runtime folder.
  fs::permissions(folder / "kept/data", fs::perms::owner_write, fs::perm_options::remove);
  const auto setUp = [&](const std::string& arguments, const std::string& input = "") {
    const auto result = runTool("kept", arguments, input);
    EXPECT_LT(result.status, 2) << arguments << ": " << result.errors;
    return result;
  };
  setUp("config server " + service.apiBase());
  const auto staged =
      ShareJSON::decoder().decode<StagedShare>(setUp("stage --json notes.txt").output);
  setUp("share notes.txt");  // the service refuses: kept as failed
  setUp("login", anasToken);
  fs::create_directories(folder / "fresh/config/lumo-share");
  fs::copy_file(folder / "kept/config/lumo-share/Info.json",
                folder / "fresh/config/lumo-share/Info.json");

  const std::string otherServer = "config server http://127.0.0.1:1/api/v1";
  // The exit status of each command on each storage (none: not run there). "fresh": nothing can
  // be created, so the commands that write fail and the others find nothing. "kept": a queue and
  // a sign-in that cannot change.
  const std::vector<std::tuple<std::string, std::optional<int>, std::optional<int>>> cases{
      {"queue", 0, 0},
      {"queue retry --all", 0, 1},
      {"queue remove " + staged.clientShareId, 1, 1},
      {"stage notes.txt", 4, 4},
      {"share notes.txt", 4, 4},
      {"login", 1, {}},
      {"logout", 0, 1},
      {"settings retention 1d", 1, {}},
      {"settings", 0, {}},
      {otherServer, 1, 1},
      {"drain", 0, 1},
      {"recent", 0, 0},
      {"status", 0, 0},
      {"bind", 2, 0},
      {"plan", 2, 1},
  };
  prepare("fresh", false);
  for (const std::string storage : {"fresh", "kept"}) {
    for (const auto& [arguments, fresh, kept] : cases) {
      const auto status = storage == "fresh" ? fresh : kept;
      if (!status) continue;
      prepare(storage, false);  // a command may have made its own root writable again
      const auto result = runTool(storage, arguments, anasToken);
      const auto where = storage + ": " + arguments + ": " + result.errors;
      EXPECT_EQ(result.status, *status) << where;
      if (result.status != 0) {
        EXPECT_EQ(result.errors.rfind("lumo-share: ", 0), 0u) << where;
      }
      for (const auto* abort : {"terminate called", "what()", "Aborted"}) {
        EXPECT_EQ(result.errors.find(abort), std::string::npos) << where;
      }
    }
  }
  EXPECT_NE(runTool("kept", "queue --json", "").output.find(staged.clientShareId),
            std::string::npos)
      << "nothing was lost";
  prepare("fresh", true);
  prepare("kept", true);
}

}  // namespace
}  // namespace lumo
