import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.fireworks.sandbox.NativeHost;

/**
 * The host bridge over JNI on the desktop JVM: host calls reach the Java host's public methods
 * on the game's thread, failures come back as errors, and host messages sent from any Java
 * thread reach registered receivers only, at the start of the next frame.
 *
 *   java -Xcheck:jni -Djava.library.path=LIBDIR -cp CLASSES JniHostTest SOURCE_DIR
 */
public final class JniHostTest {
    private static final List<String> failures = new ArrayList<>();
    private static String root;

    public static void main(String[] args) throws Exception {
        root = args[0];
        publisherControls();
        errorsFromTheHost();
        messagesFromManyThreads();
        unlockByVideoFromAnotherThread();
        if (failures.isEmpty()) {
            System.out.println("jni host test: ok");
            return;
        }
        for (String f : failures) System.out.println("FAILED: " + f);
        System.exit(1);
    }

    private static void check(boolean ok, String what) {
        if (!ok) failures.add(what);
    }

    private static void open(TestHost host, String scene, String script) throws Exception {
        Path data = Files.createTempDirectory("fw-jni-test");
        data.toFile().deleteOnExit();
        String error = GameDriver.open(host, root + "/tests/scenes/" + scene,
                script == null ? "" : root + "/tests/jni/" + script, data.toString());
        if (error != null) throw new IllegalStateException("open " + scene + ": " + error);
    }

    private static long count(String line) {
        return Arrays.stream(GameDriver.log()).filter(line::equals).count();
    }

    private static boolean logged(String line) {
        return count(line) > 0;
    }

    private static boolean active(String path) {
        String dump = GameDriver.dump(path);
        return dump != null && dump.contains("\"activeInHierarchy\":true");
    }

    // The publisher's queries are answered from inside the call; the replies arrive a frame
    // later and show the address, hide the policy button and leave the more-games button.
    private static void publisherControls() throws Exception {
        TestHost host = new TestHost(0);
        open(host, "bridge_first_page.json", "publisher.script");
        GameDriver.step(2);
        check(host.calls.contains("SetEmail(Email, setEmail, -1)"), "SetEmail query: " + host.calls);
        check(host.calls.contains("SetMoreGame(MoreGame, setMoreGame, 0)"), "SetMoreGame query");
        check(host.calls.contains("SetPolicy(Policy, setPolicy, -1)"), "SetPolicy query");
        String email = GameDriver.dump("Canvas/FirstPage/Email");
        check(email != null && email.contains("客服邮箱：" + TestHost.EMAIL + "@"),
                "the e-mail line shows the host's answer: " + email);
        check(!active("Canvas/FirstPage/Policy") && logged("隐藏Policy"), "policy button hidden");
        check(active("Canvas/FirstPage/MoreGame"), "more-games button stays");

        GameDriver.step(64);
        check(host.calls.contains("MoreGame"), "a more-games press reaches the host");
        check(host.calls.contains("CleanPackageData"), "clearing data reaches the host");
        check(!host.offGameThread, "every host call came on the game's thread");

        // Sent between frames: nothing happens until the next frame starts.
        check(NativeHost.sendMessage("Email", "setEmail", "-1"), "accepted while the game runs");
        check(active("Canvas/FirstPage/Email"), "not delivered before the next frame");
        GameDriver.step(1);
        check(!active("Canvas/FirstPage/Email") && logged("隐藏Email"), "delivered in the next frame");
        GameDriver.close();
        check(!NativeHost.sendMessage("Email", "setEmail", "-1"), "refused with no game running");
    }

    private static void errorsFromTheHost() throws Exception {
        TestHost host = new TestHost(0);
        open(host, "bridge_first_page.json", null);
        String thrown = GameDriver.call("Policy");
        check(thrown != null && thrown.contains("java.lang.IllegalStateException: policy page unavailable"),
                "an exception in the host is the call's error: " + thrown);
        check(host.calls.contains("Policy"), "the throwing method did run");
        String missing = GameDriver.call("NoSuchMethod");
        check(missing != null && missing.contains("no method NoSuchMethod()V"), "missing: " + missing);
        String wrongArguments = GameDriver.call("SetEmail");
        check(wrongArguments != null && wrongArguments.contains("no method SetEmail()V"),
                "a method with other arguments is not a match: " + wrongArguments);
        String hidden = GameDriver.call("Hidden");
        check(hidden != null && hidden.contains("not public") && !host.calls.contains("Hidden"),
                "a method that is not public is not called: " + hidden);
        check(GameDriver.call("AutoAd30") == null, "a good call after failed ones goes through");
        check(GameDriver.call3("SetMoreGame", "MoreGame", "setMoreGame", "漢字\uD83C\uDF86") == null
                        && host.calls.contains("SetMoreGame(MoreGame, setMoreGame, 漢字\uD83C\uDF86)"),
                "three strings arrive as sent");
        // A video closed without its reward: the bridge stops waiting from the next frame on.
        check(GameDriver.call("StartGameButtonVideo") == null && GameDriver.videoPlaying(),
                "a rewarded video plays");
        Thread closer = new Thread(NativeHost::videoClosed);
        closer.start();
        closer.join();
        check(GameDriver.videoPlaying(), "the close is taken at the start of a frame");
        GameDriver.step(1);
        check(!GameDriver.videoPlaying() && count("视频回调") == 0, "closed: no reward, no wait");
        boolean threw = false;
        try {
            NativeHost.sendMessage(null, "setEmail", "x");
        } catch (NullPointerException e) {
            threw = true;
        }
        check(threw, "a message without an object is refused with an exception");
        GameDriver.close();
    }

    // Four threads post while the game steps: every message arrives once, none is lost.
    private static void messagesFromManyThreads() throws Exception {
        TestHost host = new TestHost(0);
        open(host, "bridge_first_page.json", null);
        final int perThread = 250;
        List<Thread> senders = new ArrayList<>();
        for (int t = 0; t < 4; ++t) {
            final int id = t;
            Thread s = new Thread(() -> {
                for (int i = 0; i < perThread; ++i)
                    NativeHost.sendMessage("Canvas", "Nope", id + ":" + i);
            });
            senders.add(s);
            s.start();
        }
        while (senders.stream().anyMatch(Thread::isAlive)) GameDriver.step(1);
        for (Thread s : senders) s.join();
        GameDriver.step(1);
        check(count("host: \"Canvas\" has no receiver Nope") == 4 * perThread,
                "every message from every thread delivered once");
        GameDriver.close();
    }

    // The rewarded video is granted by the host from its own thread after a delay; the unlock
    // happens, and the messages for a method that is not a receiver and for an object that is
    // not there reach nothing (delivering InitCallBacks would have dropped the unlock).
    private static void unlockByVideoFromAnotherThread() throws Exception {
        TestHost host = new TestHost(150);
        open(host, "screen_play.json", "unlock.script");
        // Well before the automatic ad at 5 s, which would take the completion.
        boolean playingSeen = false;
        boolean playingBeforeAsked = false;
        while (!logged("视频回调") && GameDriver.time() < 4.5) {
            boolean asked = host.calls.contains("UnlockItemVideo");
            if (GameDriver.videoPlaying()) {
                playingSeen = true;
                playingBeforeAsked |= !asked;
            }
            GameDriver.step(1);
            Thread.sleep(2);
        }
        check(playingSeen && !playingBeforeAsked, "the bridge knew the video was playing");
        check(host.calls.contains("UnlockItemVideo"), "the video was asked for: " + host.calls);
        check(host.video != null, "the host started the video");
        if (host.video != null) host.video.join();
        GameDriver.step(1);
        check(count("视频回调") == 1, "one completion");
        check(!GameDriver.videoPlaying(), "the report ended the video");
        check(logged("编号：2号烟花已经解锁"), "the item was unlocked");
        check(GameDriver.storedInt("unlocked_Candle") == 1, "the unlock was stored");
        check(logged("host: \"ADManager\" has no receiver InitCallBacks"),
                "a method that is not registered is not called");
        check(logged("host: no object \"Nobody\" for Video_CallBack"), "no such object");
        check(!host.offGameThread, "host calls on the game's thread");
        GameDriver.close();
    }
}
