// The SDK's reading of an XML answer's objects into its output shapes
// (XmlShapeDeserializer.readSchema), done from a plan made once per shape. The
// SDK's own reading asks every value's shape anew as it goes (its traits and
// kind; for a structure each member and its XML name; for a list its member
// shape, made anew each time; for a scalar its binding), which at 10,000 EC2
// instances costs more than reading the XML. A plan holds those answers, so
// that a structure is a loop over its members and a plain string is taken as
// it is; other scalars go to the SDK's own conversion of their text (numbers,
// booleans, timestamps, blobs), and unions, maps and documents, which no long
// list is made of, to the SDK's reading itself. What it gives is exactly what
// the SDK gives (compared in tests over the shapes of every XML service of
// the page).
//
// The build installs it on the SDK's class (vite.config.ts), the tests on the
// class of the SDK build they load (web/core/testing/xmlReading.ts).
import type { XmlShapeDeserializer } from '@aws-sdk/core/protocols';
import { NormalizedSchema } from '@smithy/core/schema';

type Schema = Parameters<XmlShapeDeserializer['readSchema']>[0];
type ReadSchema = (this: XmlShapeDeserializer, schema: Schema, value: unknown) => unknown;
type Scalars = { read(ns: NormalizedSchema, text: unknown): unknown };

interface Member {
  name: string;
  /** The member's element name in the answer. */
  key: string;
  ns: NormalizedSchema;
  plan?: Plan;
}

// How one shape is read.
type Plan =
  | { kind: 'unit' }
  | { kind: 'list'; flat: boolean; sourceKey: string; item: NormalizedSchema; itemPlan?: Plan }
  | { kind: 'struct'; members: Member[] }
  // `text`: a plain string, which the SDK's conversion answers as it is.
  | { kind: 'scalar'; ns: NormalizedSchema; text: boolean }
  | { kind: 'sdk'; ns: NormalizedSchema };

const plans = new WeakMap<NormalizedSchema, Plan>();

function planOf(ns: NormalizedSchema): Plan {
  let plan = plans.get(ns);
  if (plan) return plan;
  if (ns.isUnitSchema()) {
    plan = { kind: 'unit' };
  } else if (ns.isListSchema()) {
    const item = ns.getValueSchema();
    const sourceKey = (item.getMergedTraits().xmlName as string | undefined) ?? 'member';
    plan = { kind: 'list', flat: !!ns.getMergedTraits().xmlFlattened, sourceKey, item };
  } else if (ns.isStructSchema() && !ns.isUnionSchema()) {
    const members: Member[] = [];
    for (const [name, member] of ns.structIterator()) {
      const traits = member.getMergedTraits();
      const key = !traits.httpPayload
        ? ((member.getMemberTraits().xmlName as string | undefined) ?? name)
        : ((traits.xmlName as string | undefined) ?? member.getName());
      members.push({ name, key: key as string, ns: member });
    }
    plan = { kind: 'struct', members };
  } else if (ns.isMapSchema() || ns.isStructSchema() || ns.isDocumentSchema()) {
    plan = { kind: 'sdk', ns };
  } else {
    plan = { kind: 'scalar', ns, text: ns.getSchema() === 0 && !ns.getMergedTraits().mediaType };
  }
  plans.set(ns, plan);
  return plan;
}

/** The SDK's own reading, kept on the class beside the planned one. */
export const SDK_READ_SCHEMA = Symbol.for('pellmoran.sdkReadSchema');

type Prototype = XmlShapeDeserializer & { [SDK_READ_SCHEMA]?: ReadSchema };

/** Gives the SDK's XML deserializer class the planned reading (once; what it reads is unchanged). */
export function installXmlShapeReading(Deserializer: { prototype: XmlShapeDeserializer }): void {
  const proto = Deserializer.prototype as Prototype;
  if (proto[SDK_READ_SCHEMA]) return;
  const sdk = proto.readSchema as ReadSchema;

  const read = (d: XmlShapeDeserializer, plan: Plan, value: unknown): unknown => {
    switch (plan.kind) {
      case 'unit':
        return undefined;
      case 'list': {
        const list = Array.isArray(value) ? value : [value];
        const source = plan.flat ? list : ((list[0] ?? list) as Record<string, unknown>)[plan.sourceKey];
        if (source == null) return [];
        const items = Array.isArray(source) ? source : [source];
        const itemPlan = (plan.itemPlan ??= planOf(plan.item));
        const out: unknown[] = [];
        for (let i = 0; i < items.length; i++) out.push(read(d, itemPlan, items[i]));
        return out;
      }
      case 'struct': {
        if (value == null) return value;
        if (typeof value !== 'object') return {};
        const object = value as Record<string, unknown>;
        const out: Record<string, unknown> = {};
        const members = plan.members;
        for (let i = 0; i < members.length; i++) {
          const member = members[i];
          const v = object[member.key];
          if (v != null) out[member.name] = read(d, (member.plan ??= planOf(member.ns)), v);
        }
        return out;
      }
      case 'scalar':
        if (value == null || typeof value === 'object') return sdk.call(d, plan.ns, value);
        if (plan.text) return value;
        return (d as unknown as { stringDeserializer: Scalars }).stringDeserializer.read(plan.ns, value);
      case 'sdk':
        return sdk.call(d, plan.ns, value);
    }
  };

  proto[SDK_READ_SCHEMA] = sdk;
  proto.readSchema = function readSchema(this: XmlShapeDeserializer, schema: Schema, value: unknown) {
    return read(this, planOf(NormalizedSchema.of(schema)), value);
  } as XmlShapeDeserializer['readSchema'];
}
