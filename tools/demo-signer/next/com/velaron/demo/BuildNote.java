package com.velaron.demo;

/** The one class the demo's second build adds, so that its jar differs from the first by one class. */
final class BuildNote {
    static final String TEXT = "demo build 2";

    private BuildNote() {}
}
