// Outline: opaque enough pixels draw as they are; the others take the outline colour
// with the weighted alpha of the taps around them (the vertex colour does not apply).
sampler2D sam0 : register(s0);

float3 weights[169];
int size;
float2 tex_scale;
float4 outline_color;
float threshold;

float4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0) : COLOR
{
    float4 p = tex2D(sam0, tex);
    if (p.a > threshold)
    {
        return p * vColor;
    }
    float a = 0.0;
    for (int i = 0; i < size; i++)
    {
        a += tex2D(sam0, tex + weights[i].xy * tex_scale).a * weights[i].z;
    }
    return outline_color * float4(1.0, 1.0, 1.0, a);
}
