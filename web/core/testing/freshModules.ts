// Runs before each test file. The files of one worker share it (the document,
// the SDK clients, Svelte and the testing libraries are loaded once per
// worker, not once per file); this makes everything of the project's own start
// afresh for each file, as it would in a worker of its own: its modules are
// evaluated anew on their first import (module-level state such as the client
// manager and the stores starts empty), and no file's `vi.mock` reaches the next.
//
// The libraries under node_modules stay loaded: loading them is what makes a
// file's start slow. What tests change in them is undone here: the stubs of
// aws-sdk-client-mock on the SDK's client classes (`mockClient(S3Client)`).
import { createRequire } from 'node:module';

interface ModuleNode {
  promise?: unknown;
  exports?: unknown;
  evaluated: boolean;
  importers: Set<string>;
}

interface WorkerState {
  evaluatedModules?: { idToModuleMap: Map<string, ModuleNode> };
}

const worker = (globalThis as { __vitest_worker__?: WorkerState }).__vitest_worker__;
const mocker = (globalThis as { __vitest_mocker__?: { reset?: () => void } }).__vitest_mocker__;
const self = new URL(import.meta.url).pathname;

// The runner's own modules, and the libraries, stay.
const kept = (id: string) => id.includes('/node_modules/') || /\/vitest\/dist\/|vitest-virtual-\w+\/dist|@vitest\/dist/.test(id) || id === self;

const modules = worker?.evaluatedModules?.idToModuleMap;
if (!modules || typeof mocker?.reset !== 'function') {
  throw new Error('freshModules: the test runner no longer offers its module table; run the web tests isolated (isolate: true)');
}
mocker.reset();
// The sinon that aws-sdk-client-mock stubs `send` with; its default sandbox holds every such stub.
const clientMock = createRequire(import.meta.url).resolve('aws-sdk-client-mock');
(createRequire(clientMock)('sinon') as { restore(): void }).restore();
for (const [id, node] of modules) {
  // Mocks of libraries ("mock:" ids) are made anew too: a file's factory must not reach the next file.
  if (!id.startsWith('mock:') && kept(id)) continue;
  node.promise = undefined;
  node.exports = undefined;
  node.evaluated = false;
  node.importers.clear();
}

// The page too: what an earlier file left in the document, the storage, the
// address or the bridge is gone.
const first = globalThis as { __freshModulesStart__?: string; __freshModulesHead__?: ChildNode[] };
first.__freshModulesStart__ ??= location.href;
if (location.href !== first.__freshModulesStart__) history.replaceState(null, '', first.__freshModulesStart__);
document.body.replaceChildren();
// The head as the first file found it: what a library added to it goes, above all
// the style sheet of CodeMirror's editors. Left there, its rules would be matched
// in every style the test page works out in later files, and each role query asks
// for the style of every element it finds and of all above it: such queries took
// twice as long. A library that needs its styles puts them back when it draws.
const head = (first.__freshModulesHead__ ??= [...document.head.childNodes]);
for (const node of [...document.head.childNodes]) if (!head.includes(node)) node.remove();
document.title = '';
localStorage.clear();
sessionStorage.clear();
delete window.__SHELL__;
