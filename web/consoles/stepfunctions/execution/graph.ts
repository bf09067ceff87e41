// The execution graph: a state machine definition turned into nodes and edges,
// placed in layers by dagre, and coloured by the states' statuses in the
// execution's history.
import dagre from '@dagrejs/dagre';
import type { HistoryEvent } from '@aws-sdk/client-sfn';
import { Position, type Edge, type Node } from '@xyflow/svelte';

/** A state's definition record, as the definition has it. */
export type StateRecord = Record<string, unknown>;

export interface StepNodeData extends Record<string, unknown> {
  /** The state's name: its key in `States`. */
  label: string;
  /** The state's `Type`. */
  type: string;
  /** "PENDING" until the history says otherwise. */
  status: string;
  raw: StateRecord;
}

export type StepGraphNode = Node<StepNodeData, 'stepNode'>;
export type StepGraphEdge = Edge;

export interface StepGraph {
  nodes: StepGraphNode[];
  edges: StepGraphEdge[];
}

/** What the history tells about one state. */
export interface StateInfo {
  status: 'RUNNING' | 'SUCCEEDED' | 'FAILED';
  /** The input given on entry. */
  input?: string;
  /** Null until the state exits. */
  output: string | null;
  /** The resource of a Lambda function or task scheduled while the state ran. */
  resource?: string;
}

/** The Lambda function or nested state machine a state calls. */
export interface LinkedResource {
  type: 'Lambda' | 'StepFunctions';
  label: string;
  name: string;
  href: string;
  logGroup?: string;
}

/** Every node is laid out this size, whatever its drawn size. */
export const NODE_WIDTH = 200;
export const NODE_HEIGHT = 50;

const CATCH_COLOUR = '#ef4444';
/** dagre's separation beside an edge that runs past a layer. */
const SKIP_GAP = 300;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const asRecord = (value: unknown): StateRecord => (isRecord(value) ? value : {});
const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function walk(states: StateRecord, prefix: string, graph: StepGraph): void {
  const idOf = (name: string) => (prefix === '' ? name : `${prefix}.${name}`);
  const edge = (source: string, target: string, extra: Partial<StepGraphEdge> = {}, suffix = ''): StepGraphEdge => ({
    id: `e-${source}-${target}${suffix}`,
    source,
    target,
    type: 'smoothstep',
    ...extra
  });

  for (const [name, value] of Object.entries(states)) {
    const state = asRecord(value);
    const id = idOf(name);
    const type = text(state.Type) ?? '';
    graph.nodes.push({ id, type: 'stepNode', data: { label: name, type, status: 'PENDING', raw: state }, position: { x: 0, y: 0 } });

    const next = text(state.Next);
    if (next !== undefined) graph.edges.push(edge(id, idOf(next)));

    if (type === 'Choice') {
      for (const rule of list(state.Choices)) {
        const target = text(asRecord(rule).Next);
        if (target !== undefined) graph.edges.push(edge(id, idOf(target), { label: 'Choice' }));
      }
      const fallback = text(state.Default);
      if (fallback !== undefined) graph.edges.push(edge(id, idOf(fallback), { label: 'Default' }, '-default'));
    }

    for (const catcher of list(state.Catch)) {
      const target = text(asRecord(catcher).Next);
      if (target !== undefined) {
        graph.edges.push(edge(id, idOf(target), { label: 'Catch', animated: true, style: `stroke: ${CATCH_COLOUR}` }, '-catch'));
      }
    }

    // Sub-graphs hang off their state by a start edge; their ids begin with the state's own name.
    const subGraph = (body: StateRecord, subPrefix: string) => {
      if (isRecord(body.States)) walk(body.States, subPrefix, graph);
      const start = text(body.StartAt);
      if (start !== undefined) graph.edges.push(edge(id, `${subPrefix}.${start}`));
    };
    if (type === 'Parallel') list(state.Branches).forEach((branch, k) => subGraph(asRecord(branch), `${name}.branch_${k}`));
    if (type === 'Map' && isRecord(state.Iterator)) subGraph(state.Iterator, `${name}.map`);
    if (type === 'Map' && isRecord(state.ItemProcessor)) subGraph(state.ItemProcessor, `${name}.map`);
  }
}

/** The nodes and edges of a definition; none when it is not JSON or has no `States`. */
export function definitionToGraph(definition: string): StepGraph {
  const graph: StepGraph = { nodes: [], edges: [] };
  let document: unknown;
  try {
    document = JSON.parse(definition);
  } catch {
    return graph;
  }
  if (isRecord(document) && isRecord(document.States)) walk(document.States, '', graph);
  return graph;
}

/** Places the nodes in layers ("TB": top to bottom); each position is the node's top-left corner. */
export function layoutGraph(nodes: StepGraphNode[], edges: StepGraphEdge[], direction = 'TB'): StepGraph {
  const g = new dagre.graphlib.Graph();
  // A transition that skips layers is drawn straight by the view; a wide gap
  // beside it keeps it (and its label) clear of the states it passes.
  g.setGraph({ rankdir: direction, nodesep: 50, ranksep: 50, edgesep: SKIP_GAP });
  g.setDefaultEdgeLabel(() => ({}));
  for (const node of nodes) g.setNode(node.id, { width: NODE_WIDTH, height: NODE_HEIGHT });
  // An edge to a state the definition does not have would add a node of no size.
  for (const edge of edges) if (g.hasNode(edge.source) && g.hasNode(edge.target)) g.setEdge(edge.source, edge.target);
  dagre.layout(g);

  const vertical = direction === 'TB';
  const placed = nodes.map((node) => {
    const centre = g.node(node.id) as { x: number; y: number };
    return {
      ...node,
      targetPosition: vertical ? Position.Top : Position.Left,
      sourcePosition: vertical ? Position.Bottom : Position.Right,
      position: { x: centre.x - NODE_WIDTH / 2, y: centre.y - NODE_HEIGHT / 2 }
    };
  });
  return { nodes: placed, edges };
}

// How the history's events tell a state's end. The execution's own end
// (failed, aborted, timed out) ends every state still running in it; any other
// failure belongs to one state: an attempt of its task that failed (which a
// retry may follow), or its own abort or failure.
const EXECUTION_END = /^Execution(Failed|Aborted|TimedOut)$/;
const FAILURE = /(Failed|Aborted|TimedOut)$/;
// Events about a Parallel or Map state as a whole, not about a state in it.
const CONTAINER_EVENT = /^(?:(Parallel|Map)State|(Map)Run)/;
// An iteration of a Map state failing is not the Map state failing.
const ITERATION_EVENT = /^MapIteration/;

/**
 * Each state's status, input, output and resource from the history events, by
 * bare state name. A state is FAILED only when its own events say so: its
 * latest event is a failure (a task attempt no retry followed, its own abort),
 * or the execution ended while it ran. A failure of another state, a retried
 * attempt or a failure that a catcher handled leaves it as it is; a redrive
 * takes up again what the execution's end had stopped.
 */
export function statusFromHistory(events: readonly HistoryEvent[]): Map<string, StateInfo> {
  const states = new Map<string, StateInfo>();
  const sorted = [...events].sort((a, b) => (a.id ?? 0) - (b.id ?? 0));
  /** The kind of each state (its type's word in the entry event: "Task", "Parallel"). */
  const kinds = new Map<string, string>();
  /** The state each event belongs to, by event id. */
  const owners = new Map<number, string>();
  /** States whose latest own event is a failure. */
  const failedLast = new Set<string>();
  /** States the execution's end stopped. */
  const stoppedByEnd = new Set<string>();

  const lastRunning = (kind?: string): string | undefined =>
    [...states].reverse().find(([name, s]) => s.status === 'RUNNING' && (kind === undefined || kinds.get(name) === kind))?.[0];

  function ownerOf(event: HistoryEvent, type: string): string | undefined {
    const container = CONTAINER_EVENT.exec(type);
    if (container) return lastRunning(container[1] ?? container[2]);
    const previous = event.previousEventId !== undefined ? owners.get(event.previousEventId) : undefined;
    return previous ?? lastRunning();
  }

  for (const event of sorted) {
    const type = event.type;
    if (!type) continue;
    const entered = event.stateEnteredEventDetails;
    const exited = event.stateExitedEventDetails;
    if (entered) {
      const name = entered.name ?? '';
      const known = states.get(name);
      if (known) {
        known.status = 'RUNNING';
        known.input = entered.input;
      } else {
        states.set(name, { status: 'RUNNING', input: entered.input, output: null });
      }
      kinds.set(name, type.replace(/StateEntered$/, ''));
      failedLast.delete(name);
      stoppedByEnd.delete(name);
      if (event.id !== undefined) owners.set(event.id, name);
    } else if (exited) {
      const name = exited.name ?? '';
      const known = states.get(name);
      if (known) {
        known.status = 'SUCCEEDED';
        known.output = exited.output ?? null;
        failedLast.delete(name);
        if (event.id !== undefined) owners.set(event.id, name);
      }
    } else if (EXECUTION_END.test(type)) {
      for (const [name, state] of states) {
        if (state.status !== 'RUNNING') continue;
        state.status = 'FAILED';
        stoppedByEnd.add(name);
      }
    } else if (type === 'ExecutionRedriven') {
      for (const name of stoppedByEnd) {
        const state = states.get(name);
        if (state?.status === 'FAILED') state.status = 'RUNNING';
      }
      stoppedByEnd.clear();
    } else if (!type.startsWith('Execution') && !ITERATION_EVENT.test(type)) {
      const owner = ownerOf(event, type);
      if (owner !== undefined) {
        if (event.id !== undefined) owners.set(event.id, owner);
        if (FAILURE.test(type)) failedLast.add(owner);
        else failedLast.delete(owner);
      }
    }

    const scheduled = event.lambdaFunctionScheduledEventDetails ?? event.taskScheduledEventDetails;
    if (scheduled) {
      const running = lastRunning();
      if (running !== undefined) states.get(running)!.resource = scheduled.resource;
    }
  }

  for (const name of failedLast) {
    const state = states.get(name);
    if (state?.status === 'RUNNING') state.status = 'FAILED';
  }
  return states;
}

/** One edge per id, the first of each: what the view draws. */
export function uniqueEdges(edges: readonly StepGraphEdge[]): StepGraphEdge[] {
  const seen = new Set<string>();
  return edges.filter((e) => {
    if (seen.has(e.id)) return false;
    seen.add(e.id);
    return true;
  });
}

/** The graph as drawn: laid out top to bottom, each node with its status from the events. */
export function executionGraph(definition: string, events: readonly HistoryEvent[]): StepGraph {
  const built = definitionToGraph(definition);
  const { nodes, edges } = layoutGraph(built.nodes, built.edges, 'TB');
  const statuses = statusFromHistory(events);
  return {
    nodes: nodes.map((n) => {
      const info = statuses.get(n.data.label);
      return info ? { ...n, data: { ...n.data, status: info.status } } : n;
    }),
    edges: uniqueEdges(edges)
  };
}

const LAMBDA_INVOKE = 'arn:aws:states:::lambda:invoke';
const START_EXECUTION = 'arn:aws:states:::states:startExecution';
const LAMBDA_ARN = /^arn:[^:]+:lambda:[^:]*:[^:]*:function:[^:]+(:[^:]+)?$/;
const STATE_MACHINE_ARN = /^arn:[^:]+:states:[^:]*:[^:]*:stateMachine:[^:]+(:[^:]+)?$/;

/** A field of the state's `Parameters`, else of its `Arguments`. */
function argument(raw: StateRecord, field: string): unknown {
  return asRecord(raw.Parameters)[field] ?? asRecord(raw.Arguments)[field];
}

/** The Lambda function or state machine that a state calls, when it calls one by ARN. */
export function resolveLinkedResource(info: StateInfo | null | undefined, raw: StateRecord | null | undefined): LinkedResource | null {
  const state = raw ?? {};
  // The history names the resource by ARN for plain Lambda tasks; for service
  // integrations it gives a short form ("invoke"), and the definition says more.
  const scheduled = info?.resource;
  let resource: unknown = scheduled !== undefined && scheduled.startsWith('arn:') ? scheduled : (state.Resource ?? scheduled);
  if (resource === LAMBDA_INVOKE) resource = argument(state, 'FunctionName') ?? scheduled;
  else if (typeof resource === 'string' && resource.startsWith(START_EXECUTION)) resource = argument(state, 'StateMachineArn') ?? scheduled;
  if (typeof resource !== 'string') return null;

  if (LAMBDA_ARN.test(resource)) {
    const parts = resource.split(':');
    const after = parts[parts.indexOf('function') + 1];
    const name = after !== undefined && after !== '' ? after : parts[parts.length - 1];
    return {
      type: 'Lambda',
      label: 'Lambda Function',
      name,
      href: `/lambda/function/${encodeURIComponent(resource)}`,
      logGroup: `/aws/lambda/${name}`
    };
  }
  if (STATE_MACHINE_ARN.test(resource)) {
    return {
      type: 'StepFunctions',
      label: 'State Machine',
      name: resource.slice(resource.lastIndexOf(':') + 1),
      href: `/stepfunctions/details?id=${encodeURIComponent(resource)}`
    };
  }
  return null;
}
