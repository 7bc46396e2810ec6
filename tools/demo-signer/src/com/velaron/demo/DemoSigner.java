package com.velaron.demo;

import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * Stand-in for the signer: proves it was started with access to the runtime's PKCS#11 wrapper (the two module
 * options), then leaves a marker file in its working directory.
 */
public final class DemoSigner {
    public static void main(String[] args) throws Exception {
        Path marker = Paths.get("signer-started.txt").toAbsolutePath();
        String result;
        try {
            Class<?> wrapper = Class.forName("sun.security.pkcs11.wrapper.PKCS11");
            Method getInstance = null;
            for (Method m : wrapper.getDeclaredMethods()) {
                if (m.getName().equals("getInstance")) {
                    getInstance = m;
                    break;
                }
            }
            if (getInstance == null) throw new IllegalStateException("PKCS11.getInstance not found");
            getInstance.setAccessible(true); // fails without --add-opens
            result = "ok";
        } catch (Throwable t) {
            result = "module access refused: " + t;
        }
        String text = result + "\n" + "cwd=" + Paths.get("").toAbsolutePath() + "\n" + "java.home="
                + System.getProperty("java.home") + "\n";
        // A signer talks to card tools through child processes; the JDK starts them through lib/jspawnhelper.
        if (System.getenv("VELARON_DEMO_CHILD") != null) {
            text += "child=" + startChild() + "\n";
        }
        Files.write(marker, text.getBytes(StandardCharsets.UTF_8));
        // Stay alive a moment so a test can see the signer outlive the updater.
        long linger = Long.getLong("velaron.demo.linger", 3000L);
        Thread.sleep(linger);
    }

    private static String startChild() {
        try {
            Path java = Paths.get(System.getProperty("java.home"), "bin", "java");
            Process child = new ProcessBuilder(java.toString(), "-version").redirectErrorStream(true)
                    .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
            return "exit " + child.waitFor();
        } catch (Exception e) {
            return "refused: " + e;
        }
    }
}
